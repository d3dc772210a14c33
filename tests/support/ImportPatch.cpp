/*
 * Swaps one function pointer in the import address table of a loaded module and puts the old one
 * back when the patch object is destroyed. The constructor finds the library's descriptor, then
 * the slot of the named function, and records slot and original only after the write succeeds; the
 * destructor relies on that to leave a failed patch alone. The module must stay loaded for as long
 * as the patch lives.
 */
#include "ImportPatch.h"

#include <gtest/gtest.h>

namespace velora::test {
namespace {

// Offsets in a loaded image count from its base address, which is what the module handle holds.
template <typename T> T* AtOffset(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

const IMAGE_IMPORT_DESCRIPTOR* FindImportedLibrary(HMODULE module, const char* library) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = AtOffset<const IMAGE_NT_HEADERS>(module, dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    // The descriptor table carries no count; an entry whose Name is zero ends it. Library names
    // are compared without regard to case.
    for (const auto* entry =
             AtOffset<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
         entry->Name != 0; ++entry)
        if (lstrcmpiA(AtOffset<const char>(module, entry->Name), library) == 0)
            return entry;
    return nullptr;
}

// The address-table slot of the function imported by name, or null.
void** FindSlot(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& library, const char* function) {
    // The two tables run in parallel: the first keeps the imported names, while the loader has
    // filled the second with addresses. Both must advance together, even past ordinals, or the
    // slot would belong to another function.
    const auto* names = AtOffset<const IMAGE_THUNK_DATA>(module, library.OriginalFirstThunk);
    auto* slots = AtOffset<IMAGE_THUNK_DATA>(module, library.FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
            continue;
        const auto* byName = AtOffset<const IMAGE_IMPORT_BY_NAME>(
            module, static_cast<DWORD>(names->u1.AddressOfData));
        if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0)
            return reinterpret_cast<void**>(&slots->u1.Function);
    }
    return nullptr;
}

// The slot of `function` imported from `library` by the module; fails the
// test and gives null when there is none.
void** LocateSlot(HMODULE module, const char* library, const char* function) {
    if (!module) {
        ADD_FAILURE() << "no module to patch";
        return nullptr;
    }
    const IMAGE_IMPORT_DESCRIPTOR* imported = FindImportedLibrary(module, library);
    if (!imported) {
        ADD_FAILURE() << "the module imports nothing from " << library;
        return nullptr;
    }
    void** slot = FindSlot(module, *imported, function);
    if (!slot)
        ADD_FAILURE() << "the module does not import " << function << " from " << library;
    return slot;
}

bool WriteSlot(void** slot, void* value) {
    DWORD previous = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) {
        ADD_FAILURE() << "cannot unprotect the import table: " << GetLastError();
        return false;
    }
    *slot = value;
    // The last argument must not be null, so previous takes the protection that is being replaced
    // here.
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

} // namespace

ImportPatch::ImportPatch(HMODULE module, const char* library, const char* function,
                         void* replacement) {
    void** slot = LocateSlot(module, library, function);
    if (!slot)
        return;
    void* original = *slot;
    if (!WriteSlot(slot, replacement))
        return;
    m_slot = slot;
    m_original = original;
}

ImportPatch::~ImportPatch() {
    if (m_slot)
        WriteSlot(m_slot, m_original);
}

} // namespace velora::test

namespace velora::test {

// Searches as the patch does but without failing the test; a null module gives false.
bool Imports(HMODULE module, const char* library, const char* function) {
    const IMAGE_IMPORT_DESCRIPTOR* imported =
        module ? FindImportedLibrary(module, library) : nullptr;
    return imported && FindSlot(module, *imported, function);
}

} // namespace velora::test
