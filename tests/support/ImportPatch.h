// Fault injection for tests: redirects one import of a loaded module (an
// entry of its import address table) to a replacement function for the scope
// of the object, so that platform calls fail in ways the platform will not
// produce here.
#pragma once

#include <windows.h>

namespace velora::test {

class ImportPatch {
public:
    // Patches `function` imported from `library` (names compared without
    // regard to case) by `module`; fails the test when the module does not
    // import it.
    ImportPatch(HMODULE module, const char* library, const char* function, void* replacement);
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    // Puts the original entry back.
    ~ImportPatch();

    bool Applied() const { return m_slot != nullptr; }
    // The function that the entry held before, to forward to.
    template <typename Function> Function Original() const {
        return reinterpret_cast<Function>(m_original);
    }

private:
    void** m_slot = nullptr;
    void* m_original = nullptr;
};

} // namespace velora::test

namespace velora::test {

// Whether the module imports `function` from `library` by name (library
// names compared without regard to case); fails no test.
[[nodiscard]] bool Imports(HMODULE module, const char* library, const char* function);

} // namespace velora::test
