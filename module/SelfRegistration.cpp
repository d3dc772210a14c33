// The module's self-registration exports: each writer of the catalogue is
// recorded in the component registry with its media format and class name,
// and removed again. Both always report success.
#include "Catalogue.h"
#include "KeyPath.h"
#include "Owner.h"
#include "RegistryLayout.h"

#include "velora/AfxApp.h"
#include "velora/VLServices.h"

#include <cstring>

namespace velora {
namespace {

LONG SetText(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

// The component key is opened by the catalogue's own GUID text; key names
// match without regard to case, so it is the key that VLRegisterServer made.
void AddRegistrationValues(const ComponentIdentity& component) {
    const std::optional<KeyPath> path =
        KeyPath::Join({layout::kComponentRoot, component.keyGuidText});
    UniqueKey key;
    if (!path || key.Open(HKEY_LOCAL_MACHINE, path->c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    if (component.mediaFormat &&
        SetText(key.Get(), layout::kMediaFormatValue, component.mediaFormat) != ERROR_SUCCESS)
        return;
    if (component.className)
        SetText(key.Get(), layout::kClassNameValue, component.className);
}

void RegisterComponent(HINSTANCE module, const ComponentIdentity& component) {
    VLRegisterServer(module, component.componentId, component.displayName, component.category,
                     nullptr, nullptr);
    AddRegistrationValues(component);
}

} // namespace
} // namespace velora

extern "C" VELORA_MODULE_API HRESULT STDAPICALLTYPE DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    const HINSTANCE module = AfxGetApp()->m_hInstance;
    for (const velora::ComponentIdentity& component : velora::kComponentCatalogue)
        velora::RegisterComponent(module, component);
    return S_OK;
}

extern "C" VELORA_MODULE_API HRESULT STDAPICALLTYPE DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    for (const velora::ComponentIdentity& component : velora::kComponentCatalogue)
        VLUnregisterServer(component.componentId, component.category, nullptr, nullptr);
    return S_OK;
}
