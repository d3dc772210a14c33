#include "EncoderFilter.h"

#include "ComRef.h"

#include "velora/EncoderInterfaces.h"

namespace velora {
namespace {

void SetUpEncoder(IBaseFilter* filter) {
    ComRef<IEncoderSetup> setup;
    if (SUCCEEDED(filter->QueryInterface(IID_IEncoderSetup, setup.Receive())) && setup)
        setup->Setup(1);
}

} // namespace

void AttachEncoderFilter(CDirectShowFilter& writer, const ComponentIdentity& identity) {
    ComRef<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(identity.componentId, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, filter.Receive());
    if (FAILED(hr) || !filter)
        throw CExcept(identity.loadFailureMessage, &static_cast<const CComponent&>(writer), "");
    SetUpEncoder(filter.Get());
    writer.SetIBaseFilter(filter.Get());
}

} // namespace velora
