/*
 * Builds a writer's encoder filter and hands it over in a fixed order: in-process creation by the
 * catalogue's CLSID, the optional setup call, then SetIBaseFilter on the writer. A failed creation
 * throws before the last two steps, so the writer's base gets no filter from it.
 */
#include "EncoderFilter.h"

#include "ComPtr.h"
#include "GuidText.h"

#include "velora/EncoderInterfaces.h"

#include <objbase.h>

#include <cstdio>
#include <string>

namespace velora {
namespace {

// Why the encoder filter could not be created and what mends it: the detail
// of the load failure, whose message is the catalogue's text alone.
std::string LoadFailureCause(const ComponentIdentity& identity, HRESULT created) {
    const std::string filterClass = "encoder filter class " + GuidText(identity.componentId);
    const std::string reregister =
        std::string("register the encoder filter's server with regsvr32 (the reference filter: "
                    "regsvr32 ") +
        kReferenceEncoderServer + ")";
    char code[16];
    // The cast gives %lX the unsigned long it expects from a signed HRESULT. Prefix, eight digits
    // and terminator take 11 of the 16 bytes.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(created));
    if (created == REGDB_E_CLASSNOTREG)
        return filterClass + " is not registered; " + reregister;
    if (created == CO_E_NOTINITIALIZED)
        return std::string("COM is not initialised on this thread (") + code +
               "); call CoInitializeEx before initialising the writer";
    // Reached when creation reported success and yet left no usable pointer; tested before the
    // general case, which would print a success code as the failure.
    if (SUCCEEDED(created))
        return filterClass + " gave no IBaseFilter";
    return filterClass + " could not be created (" + code + "); check that its server " +
           "file exists and is of this process's architecture, or " + reregister;
}

void SetUpEncoder(IBaseFilter* filter) {
    ComPtr<IEncoderSetup> setup;
    // The setup interface is optional: a filter that refuses it is still used, and the result of
    // Setup does not stop the hand-over.
    if (setup.Obtained(filter->QueryInterface(IID_IEncoderSetup, setup.PutVoid())))
        setup->Setup(1);
}

} // namespace

void AttachEncoderFilter(CDirectShowFilter& writer, const ComponentIdentity& identity) {
    ComPtr<IBaseFilter> filter;
    const HRESULT created = CoCreateInstance(identity.componentId, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IBaseFilter, filter.PutVoid());
    if (!filter.Obtained(created))
        throw CExcept(identity.loadFailureMessage, &static_cast<const CComponent&>(writer),
                      LoadFailureCause(identity, created));
    SetUpEncoder(filter.Get());
    writer.SetIBaseFilter(filter.Get());
}

} // namespace velora
