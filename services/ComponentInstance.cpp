// Creating a registered component's object straight from the library file
// that its component key names, and releasing the libraries no longer used.
#include "ComPtr.h"
#include "ComponentKeys.h"
#include "KeyPath.h"
#include "LoadedLibraryList.h"
#include "NoThrow.h"
#include "Owner.h"
#include "RegistryLayout.h"
#include "RegistryOps.h"
#include "ResultTranslation.h"

#include <objbase.h>

namespace velora {
namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Reads the component's "File" value, the library that serves it.
tagVLINTRFCRESULT GetComponentFileName(const GUID& component, char* buffer, unsigned long capacity,
                                       unsigned long* neededSize) {
    const std::optional<GuidName> guid = GuidNameOf(component);
    if (!guid)
        return VLINTRFC_ERR_BAD_COMPONENT_ID;
    const KeyPath componentKey = ComponentKey(*guid);
    return kComponentFileLookup.Translate(
        GetRegistryStringValueData(HKEY_LOCAL_MACHINE, componentKey.c_str(), layout::kFileValue,
                                   buffer, capacity, neededSize));
}

// Asks the library's class-object export for the component's factory. An
// export that reports success without a factory counts as a failure; one that
// fails hands out nothing, whatever it left in the receiver.
tagVLINTRFCRESULT GetClassFactory(HMODULE library, const GUID& component,
                                  ComPtr<IClassFactory>& factory) {
    const auto getClassObject = FindExport<GetClassObject>(library, "DllGetClassObject");
    if (!getClassObject)
        return VLINTRFC_ERR_NO_CLASS_OBJECT_EXPORT;
    if (!factory.Obtained(getClassObject(component, IID_IClassFactory, factory.PutVoid())))
        return VLINTRFC_ERR_GET_CLASS_OBJECT;
    return VLINTRFC_OK;
}

// The entry is reserved before the library is loaded, so that a success is
// always listed and a failure to list it never follows the creation.
tagVLINTRFCRESULT CreateListedInstance(const GUID& component, IUnknown* outer,
                                       const GUID& interfaceId, void** object) {
    char fileName[layout::kModuleFileBuffer];
    if (const auto result = GetComponentFileName(component, fileName, sizeof fileName, nullptr);
        result != VLINTRFC_OK)
        return result;
    LoadedLibraryList::Reservation room;

    UniqueLibrary library(LoadLibraryA(fileName));
    if (!library.Get())
        return VLINTRFC_ERR_LOAD_LIBRARY;
    ComPtr<IClassFactory> factory;
    if (const auto result = GetClassFactory(library.Get(), component, factory);
        result != VLINTRFC_OK)
        return result;
    const HRESULT created = factory->CreateInstance(outer, interfaceId, object);
    factory.Reset();
    if (FAILED(created))
        return VLINTRFC_ERR_CREATE_INSTANCE;
    LoadedLibraries().Append(room, library.Release());
    return VLINTRFC_OK;
}

} // namespace
} // namespace velora

using namespace velora;

tagVLINTRFCRESULT VLCreateInstance(const GUID& component, IUnknown* outer, unsigned long,
                                   const GUID& interfaceId, void** object) {
    if (!object)
        return VLINTRFC_ERR_INVALID_ARGUMENT;
    *object = nullptr;
    // Memory runs out only before anything is loaded.
    return RunWithoutThrowing(VLINTRFC_ERR_LOAD_LIBRARY, [&] {
        return CreateListedInstance(component, outer, interfaceId, object);
    });
}

void VLFreeUnusedLibraries() { LoadedLibraries().FreeUnused(); }
