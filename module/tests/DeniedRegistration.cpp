// The module as a registering program that is not elevated meets it: its
// self-registration exports run with every write below HKEY_LOCAL_MACHINE
// denied, through the module's own imports, and their results are handed to
// the caller (the platform's regsvr32 in the tests). The module is the one
// beside this library.
#include "RegistryFaults.h"
#include "TestPrelude.h"

#include <windows.h>

#include <string>

namespace {

using Export = HRESULT(STDAPICALLTYPE*)();

std::string ModuleBesideThisLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleBesideThisLibrary), &self);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, sizeof path);
    const std::string file(path, length);
    return file.substr(0, file.rfind('\\') + 1) + velora::test::kModuleFile;
}

HRESULT CallDenied(const char* exportName) {
    const HMODULE module =
        LoadLibraryExA(ModuleBesideThisLibrary().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    HRESULT result = E_NOTIMPL;
    if (const auto function = reinterpret_cast<Export>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, exportName)))) {
        const velora::test::MachineWritesDenied denied(module);
        result = function();
    }
    FreeLibrary(module);
    return result;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    return CallDenied("DllRegisterServer");
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return CallDenied("DllUnregisterServer");
}
