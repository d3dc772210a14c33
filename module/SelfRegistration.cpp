// The module's self-registration exports: each writer of the catalogue is
// recorded in the component registry with its media format and class name,
// and removed again. Each export reports S_OK only when every component was
// completely registered (or removed). A component that registration cannot
// complete loses what this call added for it, so that no component is left
// half registered; the first failure is reported: HRESULT_FROM_WIN32 of the
// system's code where it is known, SELFREG_E_CLASS otherwise, E_OUTOFMEMORY
// when memory runs out.
#include "Catalogue.h"
#include "KeyPath.h"
#include "NoThrow.h"
#include "Owner.h"
#include "RegistryLayout.h"

#include "velora/AfxApp.h"
#include "velora/VLServices.h"

#include <olectl.h>

#include <optional>

namespace velora {
namespace {

// A system code as an HRESULT. HRESULT_FROM_WIN32 is a macro that may
// evaluate its argument more than once, so it only ever sees a variable.
HRESULT FromSystemCode(LONG code) { return HRESULT_FROM_WIN32(code); }

// The failure of a services call, as an HRESULT.
HRESULT FailureOf(tagVLINTRFCRESULT result) {
    return result == VLINTRFC_ERR_ACCESS_DENIED ? FromSystemCode(ERROR_ACCESS_DENIED)
                                                : SELFREG_E_CLASS;
}

// Keeps the first failure of several.
void Note(HRESULT& first, HRESULT result) {
    if (SUCCEEDED(first) && FAILED(result))
        first = result;
}

// The keys of one component's registration, outermost first: the keys above
// the component key and the category entry, then those two. Their names match
// without regard to case, so the catalogue's mixed-case texts name the keys
// that VLRegisterServer made.
enum RegistrationKey {
    kSoftwareKey,
    kVeloraKey,
    kComponentRootKey,
    kCategoryFolderKey,
    kCategoryKey,
    kCategoryEntryKey,
    kComponentKey,
    kRegistrationKeys
};

// The values of the component key that registration writes.
constexpr const char* kRegistrationValues[] = {layout::kFriendlyNameValue, layout::kFileValue,
                                               layout::kMediaFormatValue, layout::kClassNameValue};
constexpr std::size_t kValueCount = sizeof kRegistrationValues / sizeof kRegistrationValues[0];

struct RegistrationPaths {
    std::optional<KeyPath> keys[kRegistrationKeys];

    bool Complete() const {
        for (const std::optional<KeyPath>& key : keys)
            if (!key)
                return false;
        return true;
    }
    const char* operator[](RegistrationKey key) const { return keys[key]->c_str(); }
};

RegistrationPaths PathsOf(const ComponentIdentity& component) {
    const std::string_view root = layout::kComponentRoot.substr(
        0, layout::kComponentRoot.size() - layout::kKeySeparator.size());
    const std::string_view folder = layout::kCategoryFolder.substr(
        0, layout::kCategoryFolder.size() - layout::kKeySeparator.size());
    const std::string_view velora = root.substr(0, root.rfind('\\'));
    RegistrationPaths paths;
    paths.keys[kSoftwareKey] = KeyPath::Join({velora.substr(0, velora.rfind('\\'))});
    paths.keys[kVeloraKey] = KeyPath::Join({velora});
    paths.keys[kComponentRootKey] = KeyPath::Join({root});
    paths.keys[kCategoryFolderKey] = KeyPath::Join({layout::kComponentRoot, folder});
    paths.keys[kCategoryKey] =
        KeyPath::Join({layout::kComponentRoot, layout::kCategoryFolder, component.category});
    paths.keys[kCategoryEntryKey] =
        KeyPath::Join({layout::kComponentRoot, layout::kCategoryFolder, component.category,
                       layout::kKeySeparator, component.keyGuidText});
    paths.keys[kComponentKey] = KeyPath::Join({layout::kComponentRoot, component.keyGuidText});
    return paths;
}

// Whether a key exists; only its absence counts as absent, any other failed
// open is the result.
LONG FindKey(const char* path, bool& present) {
    UniqueKey key;
    const LONG code = key.Open(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE);
    present = code == ERROR_SUCCESS;
    return code == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : code;
}

// What of a component's registration existed before this call.
struct FoundRegistration {
    bool keys[kRegistrationKeys] = {};
    bool values[kValueCount] = {};
};

LONG FindValues(const char* componentKey, bool (&values)[kValueCount]) {
    UniqueKey key;
    LONG code = key.Open(HKEY_LOCAL_MACHINE, componentKey, KEY_QUERY_VALUE);
    if (code != ERROR_SUCCESS)
        return code;
    for (std::size_t value = 0; value < kValueCount; ++value) {
        code = key.QueryValue(kRegistrationValues[value], nullptr, nullptr, nullptr);
        values[value] = code == ERROR_SUCCESS;
        if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND)
            return code;
    }
    return ERROR_SUCCESS;
}

LONG FindRegistration(const RegistrationPaths& paths, FoundRegistration& found) {
    for (int key = 0; key < kRegistrationKeys; ++key)
        if (const LONG code = FindKey(paths[RegistrationKey(key)], found.keys[key]);
            code != ERROR_SUCCESS)
            return code;
    if (!found.keys[kComponentKey])
        return ERROR_SUCCESS;
    return FindValues(paths[kComponentKey], found.values);
}

// Takes back what this call added for a component it could not complete: the
// component key and category entry it created, the values it added to a key
// that existed, and the keys above them that it created and that hold nothing
// else now. Keys are deleted by name (a key this call created holds no
// subkeys, and RegDeleteKeyA refuses one that does, such as another
// component's), so that taking back needs no key opened. Best effort: what
// cannot be removed stays, and the call still reports the failure that
// stopped it.
void RemoveWhatWasAdded(const RegistrationPaths& paths, const FoundRegistration& found) {
    if (found.keys[kComponentKey]) {
        for (std::size_t value = 0; value < kValueCount; ++value)
            if (!found.values[value])
                RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, paths[kComponentKey],
                                   kRegistrationValues[value]);
    }
    for (int key = kRegistrationKeys - 1; key >= kSoftwareKey; --key)
        if (!found.keys[key])
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, paths[RegistrationKey(key)]);
}

// Adds "Media Format" and "Class Name" to the key that VLRegisterServer made.
LONG AddRegistrationValues(const char* componentKey, const ComponentIdentity& component) {
    UniqueKey key;
    LONG code = key.Open(HKEY_LOCAL_MACHINE, componentKey, KEY_ALL_ACCESS);
    if (code != ERROR_SUCCESS)
        return code;
    if (component.mediaFormat) {
        code = key.SetText(layout::kMediaFormatValue, component.mediaFormat);
        if (code != ERROR_SUCCESS)
            return code;
    }
    if (component.className)
        return key.SetText(layout::kClassNameValue, component.className);
    return ERROR_SUCCESS;
}

HRESULT WriteRegistration(HINSTANCE module, const ComponentIdentity& component,
                          const char* componentKey) {
    const tagVLINTRFCRESULT result = VLRegisterServer(
        module, component.componentId, component.displayName, component.category, nullptr, nullptr);
    if (result != VLINTRFC_OK)
        return FailureOf(result);
    return FromSystemCode(AddRegistrationValues(componentKey, component));
}

HRESULT RegisterComponent(HINSTANCE module, const ComponentIdentity& component) {
    const RegistrationPaths paths = PathsOf(component);
    if (!paths.Complete())
        return SELFREG_E_CLASS;
    FoundRegistration found;
    if (const LONG code = FindRegistration(paths, found); code != ERROR_SUCCESS)
        return FromSystemCode(code);
    const HRESULT written = WriteRegistration(module, component, paths[kComponentKey]);
    if (FAILED(written))
        RemoveWhatWasAdded(paths, found);
    return written;
}

// A component is unregistered once neither its key nor its category entry is
// there: VLUnregisterServer reports one that was not registered as a registry
// failure, which is no failure here.
HRESULT UnregisterComponent(const ComponentIdentity& component) {
    const tagVLINTRFCRESULT result =
        VLUnregisterServer(component.componentId, component.category, nullptr, nullptr);
    if (result == VLINTRFC_OK)
        return S_OK;
    if (result != VLINTRFC_ERR_REGISTRY)
        return FailureOf(result);
    const RegistrationPaths paths = PathsOf(component);
    if (!paths.Complete())
        return SELFREG_E_CLASS;
    for (const RegistrationKey key : {kComponentKey, kCategoryEntryKey}) {
        bool present = false;
        if (const LONG code = FindKey(paths[key], present); code != ERROR_SUCCESS)
            return FromSystemCode(code);
        if (present)
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT RegisterAll() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    const HINSTANCE module = AfxGetApp()->m_hInstance;
    HRESULT first = S_OK;
    for (const ComponentIdentity& component : kComponentCatalogue)
        Note(first, RegisterComponent(module, component));
    return first;
}

HRESULT UnregisterAll() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    HRESULT first = S_OK;
    for (const ComponentIdentity& component : kComponentCatalogue)
        Note(first, UnregisterComponent(component));
    return first;
}

} // namespace
} // namespace velora

using namespace velora;

extern "C" VELORA_MODULE_API HRESULT STDAPICALLTYPE DllRegisterServer() {
    return RunWithoutThrowing(E_OUTOFMEMORY, RegisterAll);
}

extern "C" VELORA_MODULE_API HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return RunWithoutThrowing(E_OUTOFMEMORY, UnregisterAll);
}
