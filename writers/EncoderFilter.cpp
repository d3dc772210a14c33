#include "EncoderFilter.h"

#include "ComRef.h"

#include "velora/EncoderInterfaces.h"

namespace velora {
namespace {

void SetUpEncoder(IBaseFilter* filter) {
    ComRef<IEncoderSetup> setup;
    if (setup.Obtained(filter->QueryInterface(IID_IEncoderSetup, setup.Receive())))
        setup->Setup(1);
}

} // namespace

void AttachEncoderFilter(CDirectShowFilter& writer, const ComponentIdentity& identity) {
    ComRef<IBaseFilter> filter;
    if (!filter.Obtained(CoCreateInstance(identity.componentId, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IBaseFilter, filter.Receive())))
        throw CExcept(identity.loadFailureMessage, &static_cast<const CComponent&>(writer), "");
    SetUpEncoder(filter.Get());
    writer.SetIBaseFilter(filter.Get());
}

} // namespace velora
