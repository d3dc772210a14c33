// One owner for every kind of system handle: it closes what it holds when it
// goes, moves but never copies, and speaks one vocabulary: Get, Release (hand
// over without closing), Reset (close, then hold another) and Put (the
// receiver of a call that hands out a handle). No close changes the thread's
// last error. A kind is given by its traits:
// the handle type, the values that mean none, and the call that closes it.
#pragma once

#include <windows.h>

#include <cstring>
#include <utility>

namespace velora {

template <typename Traits> class Owner {
public:
    using Handle = typename Traits::Handle;

    Owner() noexcept = default;
    // Takes over `handle`; a value that means none leaves it holding none.
    explicit Owner(Handle handle) noexcept : m_handle(Held(handle)) {}
    Owner(Owner&& other) noexcept : m_handle(other.Release()) {}
    Owner& operator=(Owner&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { Reset(); }

    [[nodiscard]] Handle Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != Traits::None(); }
    // Hands the handle over to the caller, who closes it.
    [[nodiscard]] Handle Release() noexcept { return std::exchange(m_handle, Traits::None()); }
    // The thread's last error stays as it was across the close, so a caller
    // that reads it after a failed call reads that call's, not the close's.
    void Reset(Handle handle = Traits::None()) noexcept {
        const Handle held = std::exchange(m_handle, Held(handle));
        if (held == Traits::None())
            return;
        const DWORD error = GetLastError();
        Traits::Close(held);
        SetLastError(error);
    }
    // Closes the handle held and gives the place for a call to store a new one in.
    [[nodiscard]] Handle* Put() noexcept {
        Reset();
        return &m_handle;
    }

private:
    static Handle Held(Handle handle) noexcept {
        return Traits::IsNone(handle) ? Traits::None() : handle;
    }

    Handle m_handle = Traits::None();
};

// A kernel object (a file, an event, a semaphore, a mutex, a process, a
// thread, a file mapping). The system's calls give null or
// INVALID_HANDLE_VALUE for none; both mean none here.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle None() noexcept { return nullptr; }
    static bool IsNone(Handle handle) noexcept {
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    }
    static void Close(Handle handle) noexcept { CloseHandle(handle); }
};
using UniqueHandle = Owner<KernelHandleTraits>;

// One reference of a loaded library (from LoadLibraryA or LoadLibraryExA).
struct LibraryTraits {
    using Handle = HMODULE;
    static Handle None() noexcept { return nullptr; }
    static bool IsNone(Handle library) noexcept { return library == nullptr; }
    static void Close(Handle library) noexcept { FreeLibrary(library); }
};
using UniqueLibrary = Owner<LibraryTraits>;

// A mapped view of a file mapping.
struct MappedViewTraits {
    using Handle = void*;
    static Handle None() noexcept { return nullptr; }
    static bool IsNone(const void* view) noexcept { return view == nullptr; }
    static void Close(Handle view) noexcept { UnmapViewOfFile(view); }
};
using UniqueView = Owner<MappedViewTraits>;

// An open registry key.
struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle None() noexcept { return nullptr; }
    static bool IsNone(Handle key) noexcept { return key == nullptr; }
    static void Close(Handle key) noexcept { RegCloseKey(key); }
};

class UniqueKey : public Owner<RegistryKeyTraits> {
public:
    using Owner::Owner;

    // Creates (or opens) root\path with every missing key along the path.
    // Both hold no key after a failure, whatever the call left in its receiver.
    [[nodiscard]] LONG Create(HKEY root, const char* path, REGSAM access) {
        return Kept(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, Put(), nullptr));
    }
    [[nodiscard]] LONG Open(HKEY root, const char* path, REGSAM access) {
        return Kept(RegOpenKeyExA(root, path, 0, access, Put()));
    }
    // The same with a wide path. Create with an empty path gives a new handle
    // to the root itself, also for a predefined root (which Open gives back as
    // it is).
    [[nodiscard]] LONG Create(HKEY root, const wchar_t* path, REGSAM access) {
        return Kept(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, Put(), nullptr));
    }
    [[nodiscard]] LONG Open(HKEY root, const wchar_t* path, REGSAM access) {
        return Kept(RegOpenKeyExW(root, path, 0, access, Put()));
    }

    // The value operations of the key held, with the system's codes. A null
    // name is the key's default value.
    //
    // Stores the text and its terminating zero as REG_SZ.
    [[nodiscard]] LONG SetText(const char* name, const char* text) const {
        return SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
    }
    [[nodiscard]] LONG SetValue(const char* name, DWORD type, const BYTE* data, DWORD size) const {
        return RegSetValueExA(Get(), name, 0, type, data, size);
    }
    [[nodiscard]] LONG SetValue(const wchar_t* name, DWORD type, const BYTE* data,
                                DWORD size) const {
        return RegSetValueExW(Get(), name, 0, type, data, size);
    }
    // Reads the value's type and data, each receiver optional; *size is the
    // buffer's size in, the value's size out (also with ERROR_MORE_DATA).
    [[nodiscard]] LONG QueryValue(const char* name, DWORD* type, BYTE* data, DWORD* size) const {
        return RegQueryValueExA(Get(), name, nullptr, type, data, size);
    }
    [[nodiscard]] LONG QueryValue(const wchar_t* name, DWORD* type, BYTE* data, DWORD* size) const {
        return RegQueryValueExW(Get(), name, nullptr, type, data, size);
    }
    [[nodiscard]] LONG DeleteValue(const char* name) const { return RegDeleteValueA(Get(), name); }
    // Writes what the key holds to the disk before returning.
    [[nodiscard]] LONG Flush() const { return RegFlushKey(Get()); }

private:
    // A key call never reports a too-small buffer: ERROR_MORE_DATA from one
    // concerns the path (Wine's answer for an ANSI path over 260 characters),
    // and callers must not take it for their value buffer.
    LONG Kept(LONG code) {
        if (code != ERROR_SUCCESS)
            static_cast<void>(Release());
        return code == ERROR_MORE_DATA ? ERROR_BAD_PATHNAME : code;
    }
};

// The export as a `Function`, or null when the library has none of that name.
// GetProcAddress gives a generic function pointer; void (*)() converts to any
// other function pointer type without complaint.
template <typename Function> Function FindExport(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

} // namespace velora
