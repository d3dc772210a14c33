/*
 * Makes chosen platform and allocation calls of one module fail on demand. The constructor
 * redirects the module's imports to the hooks below and keeps the original addresses; each hook
 * asks Fails whether its call is to fail, and then either gives that function's usual failure or
 * forwards the call. Arm starts a plan and Disarm ends it and returns the number of calls seen, so
 * a counting run can tell which call numbers are worth failing. The plan and the original
 * addresses are file-wide state shared by every FaultSeam, not members of one.
 */
#include "FaultSeam.h"

#include <cstddef>
#include <new>

namespace velora::test {
namespace {

// The hooked functions, each with its failure as a platform of few rights,
// little memory or a full disk gives it.
enum Hooked {
    // Each name is k followed by the function's exact name, because VL_FORWARD builds it that way.
    // The values index both s_original and Plan::failing.
    kRegCreateKeyExA,
    kRegCreateKeyExW,
    kRegOpenKeyExA,
    kRegOpenKeyExW,
    kRegSetValueExA,
    kRegSetValueExW,
    kRegDeleteKeyA,
    kRegDeleteValueA,
    kRegEnumKeyExA,
    kRegEnumKeyExW,
    kRegEnumValueA,
    kRegEnumValueW,
    kRegQueryInfoKeyA,
    kRegQueryInfoKeyW,
    kRegQueryValueExA,
    kRegQueryValueExW,
    kRegFlushKey,
    kCreateMutexW,
    kWaitForSingleObject,
    kCreateFileMappingA,
    kMapViewOfFileEx,
    kVirtualQuery,
    kLoadLibraryA,
    kGetPrivateProfileStringA,
    kWritePrivateProfileStringA,
    kGetFullPathNameW,
    kGetModuleFileNameA,
    kGetWindowsDirectoryW,
    kStringFromCLSID,
    kCoCreateGuid,
    kCLSIDFromString,
    kMessageBoxA,
    // The three allocation functions are forwarded by naming their type directly, not through
    // VL_FORWARD, so their names here need not match an exported function.
    kOperatorNew,
    kNothrowNew,
    kNothrowArrayNew,
    // Must stay last: it is the size of the arrays indexed by Hooked, and the table of hooks is
    // checked against it.
    kHookCount
};

// What the hooks are to do, and how far the run has come. A default Plan is unarmed, and every
// hook then forwards.
struct Plan {
    bool armed = false;
    FaultMode mode = FaultMode::Count;
    // Call numbers start at 1, so 0 matches no call.
    int failAt = 0;
    // One count across all the hooked functions together, in the order in which they are called,
    // not a count for each function.
    int calls = 0;
    // Used by the Persistent mode alone: marks the function whose call was chosen, so that its
    // later calls fail as well.
    bool failing[kHookCount] = {};
};
Plan s_plan;
// The real functions' addresses, filled in by the constructor. A slot stays null when its function
// was not hooked, and then no patched import leads to its hook either.
void* s_original[kHookCount] = {};

// Counts the call; whether it is to fail.
bool Fails(Hooked function) {
    // Calls made while no plan is armed are not counted, so set-up and clean-up around an armed
    // stretch do not shift the numbers.
    if (!s_plan.armed)
        return false;
    // Incremented before any comparison, so that the first call is number 1.
    const int call = ++s_plan.calls;
    switch (s_plan.mode) {
    case FaultMode::Count:
        return false;
    // With failAt 3, calls 1 and 2 pass, call 3 fails, and call 4 passes again even if it is a
    // retry of the same function.
    case FaultMode::Once:
        return call == s_plan.failAt;
    case FaultMode::Persistent:
        // The chosen call picks the function. If call 3 is RegOpenKeyExA, it fails and so does
        // every later RegOpenKeyExA, while a RegSetValueExA in between still goes through.
        if (call == s_plan.failAt)
            s_plan.failing[function] = true;
        return s_plan.failing[function];
    case FaultMode::Kill:
        // Ends the process before the chosen call is carried out, with no destructors or exit
        // handlers run, as a crash at that point would. The exit code lets the parent tell this
        // end from others.
        if (call == s_plan.failAt)
            TerminateProcess(GetCurrentProcess(), kKilledAtCall);
        return false;
    }
    // Reached only when the mode matches none of the cases; the call is then forwarded.
    return false;
}

// Gives the stored address its real type back. The type must match the function exactly, calling
// convention included, since the cast checks nothing.
template <typename Function> Function Original(Hooked function) {
    return reinterpret_cast<Function>(s_original[function]);
}

// VL_FORWARD(RegFlushKey, a) becomes Original<decltype(&RegFlushKey)>(kRegFlushKey)(a). The
// platform's name supplies only the type; the address called is the stored one.
#define VL_FORWARD(name, ...) Original<decltype(&name)>(k##name)(__VA_ARGS__)

// Registry functions return their error code directly, so these hooks leave the last error alone.
// On failure nothing is forwarded and the output parameters are left unwritten: no key handle
// comes back that a caller would have to close. The signature and WINAPI must match the real
// function, because the module calls the hook in its place.
LONG WINAPI HookRegCreateKeyExA(HKEY a, LPCSTR b, DWORD c, LPSTR d, DWORD e, REGSAM f,
                                LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i) {
    return Fails(kRegCreateKeyExA) ? ERROR_ACCESS_DENIED
                                   : VL_FORWARD(RegCreateKeyExA, a, b, c, d, e, f, g, h, i);
}
LONG WINAPI HookRegCreateKeyExW(HKEY a, LPCWSTR b, DWORD c, LPWSTR d, DWORD e, REGSAM f,
                                LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i) {
    return Fails(kRegCreateKeyExW) ? ERROR_ACCESS_DENIED
                                   : VL_FORWARD(RegCreateKeyExW, a, b, c, d, e, f, g, h, i);
}
// Access denied is not ERROR_FILE_NOT_FOUND, so the caller sees a key that it may not open, not
// one that is absent.
LONG WINAPI HookRegOpenKeyExA(HKEY a, LPCSTR b, DWORD c, REGSAM d, PHKEY e) {
    return Fails(kRegOpenKeyExA) ? ERROR_ACCESS_DENIED : VL_FORWARD(RegOpenKeyExA, a, b, c, d, e);
}
LONG WINAPI HookRegOpenKeyExW(HKEY a, LPCWSTR b, DWORD c, REGSAM d, PHKEY e) {
    return Fails(kRegOpenKeyExW) ? ERROR_ACCESS_DENIED : VL_FORWARD(RegOpenKeyExW, a, b, c, d, e);
}
// Nothing is written on failure, so a value that existed before keeps its old data.
LONG WINAPI HookRegSetValueExA(HKEY a, LPCSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f) {
    return Fails(kRegSetValueExA) ? ERROR_ACCESS_DENIED
                                  : VL_FORWARD(RegSetValueExA, a, b, c, d, e, f);
}
LONG WINAPI HookRegSetValueExW(HKEY a, LPCWSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f) {
    return Fails(kRegSetValueExW) ? ERROR_ACCESS_DENIED
                                  : VL_FORWARD(RegSetValueExW, a, b, c, d, e, f);
}
// The key stays in place on failure, as does the value in the hook after this one.
LONG WINAPI HookRegDeleteKeyA(HKEY a, LPCSTR b) {
    return Fails(kRegDeleteKeyA) ? ERROR_ACCESS_DENIED : VL_FORWARD(RegDeleteKeyA, a, b);
}
LONG WINAPI HookRegDeleteValueA(HKEY a, LPCSTR b) {
    return Fails(kRegDeleteValueA) ? ERROR_ACCESS_DENIED : VL_FORWARD(RegDeleteValueA, a, b);
}
// The failure differs from ERROR_NO_MORE_ITEMS, the normal end of an enumeration, so a caller can
// tell a broken listing from a finished one. Each index asked for is a call of its own and takes
// its own number.
LONG WINAPI HookRegEnumKeyExA(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPSTR f, LPDWORD g,
                              PFILETIME h) {
    return Fails(kRegEnumKeyExA) ? ERROR_ACCESS_DENIED
                                 : VL_FORWARD(RegEnumKeyExA, a, b, c, d, e, f, g, h);
}
LONG WINAPI HookRegEnumKeyExW(HKEY a, DWORD b, LPWSTR c, LPDWORD d, LPDWORD e, LPWSTR f, LPDWORD g,
                              PFILETIME h) {
    return Fails(kRegEnumKeyExW) ? ERROR_ACCESS_DENIED
                                 : VL_FORWARD(RegEnumKeyExW, a, b, c, d, e, f, g, h);
}
LONG WINAPI HookRegEnumValueA(HKEY a, DWORD b, LPSTR c, LPDWORD d, LPDWORD e, LPDWORD f, LPBYTE g,
                              LPDWORD h) {
    return Fails(kRegEnumValueA) ? ERROR_ACCESS_DENIED
                                 : VL_FORWARD(RegEnumValueA, a, b, c, d, e, f, g, h);
}
LONG WINAPI HookRegEnumValueW(HKEY a, DWORD b, LPWSTR c, LPDWORD d, LPDWORD e, LPDWORD f, LPBYTE g,
                              LPDWORD h) {
    return Fails(kRegEnumValueW) ? ERROR_ACCESS_DENIED
                                 : VL_FORWARD(RegEnumValueW, a, b, c, d, e, f, g, h);
}
// On failure none of the counts and lengths are written, so a caller that sizes its buffers from
// them has only its own initial values.
LONG WINAPI HookRegQueryInfoKeyA(HKEY a, LPSTR b, LPDWORD c, LPDWORD d, LPDWORD e, LPDWORD f,
                                 LPDWORD g, LPDWORD h, LPDWORD i, LPDWORD j, LPDWORD k,
                                 PFILETIME l) {
    return Fails(kRegQueryInfoKeyA)
               ? ERROR_ACCESS_DENIED
               : VL_FORWARD(RegQueryInfoKeyA, a, b, c, d, e, f, g, h, i, j, k, l);
}
LONG WINAPI HookRegQueryInfoKeyW(HKEY a, LPWSTR b, LPDWORD c, LPDWORD d, LPDWORD e, LPDWORD f,
                                 LPDWORD g, LPDWORD h, LPDWORD i, LPDWORD j, LPDWORD k,
                                 PFILETIME l) {
    return Fails(kRegQueryInfoKeyW)
               ? ERROR_ACCESS_DENIED
               : VL_FORWARD(RegQueryInfoKeyW, a, b, c, d, e, f, g, h, i, j, k, l);
}
// A caller that asks first for the size and then for the data makes two numbered calls, and either
// can be the one that fails. The code is neither ERROR_FILE_NOT_FOUND nor ERROR_MORE_DATA, so it
// reads as neither a missing value nor a short buffer.
LONG WINAPI HookRegQueryValueExA(HKEY a, LPCSTR b, LPDWORD c, LPDWORD d, LPBYTE e, LPDWORD f) {
    return Fails(kRegQueryValueExA) ? ERROR_ACCESS_DENIED
                                    : VL_FORWARD(RegQueryValueExA, a, b, c, d, e, f);
}
LONG WINAPI HookRegQueryValueExW(HKEY a, LPCWSTR b, LPDWORD c, LPDWORD d, LPBYTE e, LPDWORD f) {
    return Fails(kRegQueryValueExW) ? ERROR_ACCESS_DENIED
                                    : VL_FORWARD(RegQueryValueExW, a, b, c, d, e, f);
}
LONG WINAPI HookRegFlushKey(HKEY a) {
    return Fails(kRegFlushKey) ? ERROR_ACCESS_DENIED : VL_FORWARD(RegFlushKey, a);
}

// Kernel and library calls fail with the code that their callers read.
template <typename Result> Result Failure(DWORD code, Result result) {
    // The result alone says only that the call failed; the reason has to be in the last error when
    // the hook returns to its caller.
    SetLastError(code);
    return result;
}

// Null is the failure of CreateMutexW. No mutex is created or opened, so there is no handle to
// close.
HANDLE WINAPI HookCreateMutexW(LPSECURITY_ATTRIBUTES a, BOOL b, LPCWSTR c) {
    return Fails(kCreateMutexW) ? Failure<HANDLE>(ERROR_ACCESS_DENIED, nullptr)
                                : VL_FORWARD(CreateMutexW, a, b, c);
}
// WAIT_FAILED, not WAIT_TIMEOUT: the wait itself did not take place. The object is left untouched,
// so a mutex waited for this way is not owned and must not be released.
DWORD WINAPI HookWaitForSingleObject(HANDLE a, DWORD b) {
    return Fails(kWaitForSingleObject) ? Failure<DWORD>(ERROR_ACCESS_DENIED, WAIT_FAILED)
                                       : VL_FORWARD(WaitForSingleObject, a, b);
}
// A failed mapping is null, not INVALID_HANDLE_VALUE, which is the failure of CreateFile.
HANDLE WINAPI HookCreateFileMappingA(HANDLE a, LPSECURITY_ATTRIBUTES b, DWORD c, DWORD d, DWORD e,
                                     LPCSTR f) {
    return Fails(kCreateFileMappingA) ? Failure<HANDLE>(ERROR_NOT_ENOUGH_MEMORY, nullptr)
                                      : VL_FORWARD(CreateFileMappingA, a, b, c, d, e, f);
}
// Fails separately from the creation of the mapping, so a caller can be left with a mapping handle
// but no view, and has that handle to close.
LPVOID WINAPI HookMapViewOfFileEx(HANDLE a, DWORD b, DWORD c, DWORD d, SIZE_T e, LPVOID f) {
    return Fails(kMapViewOfFileEx) ? Failure<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr)
                                   : VL_FORWARD(MapViewOfFileEx, a, b, c, d, e, f);
}
// A result of 0 means that no bytes of the buffer were filled in, so a region size read from it
// would be whatever the caller had put there.
SIZE_T WINAPI HookVirtualQuery(LPCVOID a, PMEMORY_BASIC_INFORMATION b, SIZE_T c) {
    return Fails(kVirtualQuery) ? Failure<SIZE_T>(ERROR_NOT_ENOUGH_MEMORY, 0)
                                : VL_FORWARD(VirtualQuery, a, b, c);
}
HMODULE WINAPI HookLoadLibraryA(LPCSTR a) {
    return Fails(kLoadLibraryA) ? Failure<HMODULE>(ERROR_NOT_ENOUGH_MEMORY, nullptr)
                                : VL_FORWARD(LoadLibraryA, a);
}
// The real function also returns 0 for an empty string, so the last error is what sets this
// failure apart. The buffer is not written at all, not even with the default text.
DWORD WINAPI HookGetPrivateProfileStringA(LPCSTR a, LPCSTR b, LPCSTR c, LPSTR d, DWORD e,
                                          LPCSTR f) {
    return Fails(kGetPrivateProfileStringA)
               ? Failure<DWORD>(ERROR_NOT_ENOUGH_MEMORY, 0)
               : VL_FORWARD(GetPrivateProfileStringA, a, b, c, d, e, f);
}
// The one hook that reports a full disk. The file is left as it was.
BOOL WINAPI HookWritePrivateProfileStringA(LPCSTR a, LPCSTR b, LPCSTR c, LPCSTR d) {
    return Fails(kWritePrivateProfileStringA) ? Failure<BOOL>(ERROR_DISK_FULL, FALSE)
                                              : VL_FORWARD(WritePrivateProfileStringA, a, b, c, d);
}
// For this hook and the two after it, 0 is the failure value: a success returns a length, either
// of the text written or of the buffer needed.
DWORD WINAPI HookGetFullPathNameW(LPCWSTR a, DWORD b, LPWSTR c, LPWSTR* d) {
    return Fails(kGetFullPathNameW) ? Failure<DWORD>(ERROR_NOT_ENOUGH_MEMORY, 0)
                                    : VL_FORWARD(GetFullPathNameW, a, b, c, d);
}
DWORD WINAPI HookGetModuleFileNameA(HMODULE a, LPSTR b, DWORD c) {
    return Fails(kGetModuleFileNameA) ? Failure<DWORD>(ERROR_NOT_ENOUGH_MEMORY, 0)
                                      : VL_FORWARD(GetModuleFileNameA, a, b, c);
}
UINT WINAPI HookGetWindowsDirectoryW(LPWSTR a, UINT b) {
    return Fails(kGetWindowsDirectoryW) ? Failure<UINT>(ERROR_NOT_ENOUGH_MEMORY, 0)
                                        : VL_FORWARD(GetWindowsDirectoryW, a, b);
}
// The COM functions report through their HRESULT, so no last error is set. On failure no string is
// allocated and the output pointer is left unwritten.
HRESULT WINAPI HookStringFromCLSID(REFCLSID a, LPOLESTR* b) {
    return Fails(kStringFromCLSID) ? E_OUTOFMEMORY : VL_FORWARD(StringFromCLSID, a, b);
}
HRESULT WINAPI HookCoCreateGuid(GUID* a) {
    return Fails(kCoCreateGuid) ? E_OUTOFMEMORY : VL_FORWARD(CoCreateGuid, a);
}
HRESULT WINAPI HookCLSIDFromString(LPCOLESTR a, LPCLSID b) {
    return Fails(kCLSIDFromString) ? E_OUTOFMEMORY : VL_FORWARD(CLSIDFromString, a, b);
}
// On failure no box appears and 0 is returned, which is none of the button identifiers. A
// forwarded call shows a real box and waits for an answer.
int WINAPI HookMessageBoxA(HWND a, LPCSTR b, LPCSTR c, UINT d) {
    return Fails(kMessageBoxA) ? Failure<int>(ERROR_NOT_ENOUGH_MEMORY, 0)
                               : VL_FORWARD(MessageBoxA, a, b, c, d);
}

#undef VL_FORWARD

using OperatorNew = void* (*)(std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&);

// The ordinary form must throw on failure, since its callers do not test for null.
void* HookOperatorNew(std::size_t size) {
    if (Fails(kOperatorNew))
        throw std::bad_alloc();
    return Original<OperatorNew>(kOperatorNew)(size);
}
// The nothrow form reports failure as null, so it tests the callers' null checks and not their
// exception handling.
void* HookNothrowNew(std::size_t size, const std::nothrow_t& tag) {
    return Fails(kNothrowNew) ? nullptr : Original<NothrowNew>(kNothrowNew)(size, tag);
}
// The array form has an identifier of its own, so a persistent failure of one nothrow form leaves
// the other working.
void* HookNothrowArrayNew(std::size_t size, const std::nothrow_t& tag) {
    return Fails(kNothrowArrayNew) ? nullptr : Original<NothrowNew>(kNothrowArrayNew)(size, tag);
}

// Ties a hook to the import it replaces: the library and the name under which a module imports the
// function, and the slot for its original address. The hook's address is untyped so that functions
// of all signatures fit in one table.
struct HookEntry {
    Hooked id;
    const char* library;
    const char* function;
    void* hook;
};

// The mangled names of operator new spell out the type of size_t: y, unsigned long long, in a
// 64-bit Windows build, and j, unsigned int, in a 32-bit one.
constexpr bool k64 = sizeof(void*) == 8;

// Each entry carries its own identifier, so the order here need not follow the enumeration. A
// wrong pairing of identifier and hook would compile all the same, because the casts remove the
// types.
const HookEntry kHooks[] = {
    {kRegCreateKeyExA, "advapi32.dll", "RegCreateKeyExA",
     reinterpret_cast<void*>(&HookRegCreateKeyExA)},
    {kRegCreateKeyExW, "advapi32.dll", "RegCreateKeyExW",
     reinterpret_cast<void*>(&HookRegCreateKeyExW)},
    {kRegOpenKeyExA, "advapi32.dll", "RegOpenKeyExA", reinterpret_cast<void*>(&HookRegOpenKeyExA)},
    {kRegOpenKeyExW, "advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(&HookRegOpenKeyExW)},
    {kRegSetValueExA, "advapi32.dll", "RegSetValueExA",
     reinterpret_cast<void*>(&HookRegSetValueExA)},
    {kRegSetValueExW, "advapi32.dll", "RegSetValueExW",
     reinterpret_cast<void*>(&HookRegSetValueExW)},
    {kRegDeleteKeyA, "advapi32.dll", "RegDeleteKeyA", reinterpret_cast<void*>(&HookRegDeleteKeyA)},
    {kRegDeleteValueA, "advapi32.dll", "RegDeleteValueA",
     reinterpret_cast<void*>(&HookRegDeleteValueA)},
    {kRegEnumKeyExA, "advapi32.dll", "RegEnumKeyExA", reinterpret_cast<void*>(&HookRegEnumKeyExA)},
    {kRegEnumKeyExW, "advapi32.dll", "RegEnumKeyExW", reinterpret_cast<void*>(&HookRegEnumKeyExW)},
    {kRegEnumValueA, "advapi32.dll", "RegEnumValueA", reinterpret_cast<void*>(&HookRegEnumValueA)},
    {kRegEnumValueW, "advapi32.dll", "RegEnumValueW", reinterpret_cast<void*>(&HookRegEnumValueW)},
    {kRegQueryInfoKeyA, "advapi32.dll", "RegQueryInfoKeyA",
     reinterpret_cast<void*>(&HookRegQueryInfoKeyA)},
    {kRegQueryInfoKeyW, "advapi32.dll", "RegQueryInfoKeyW",
     reinterpret_cast<void*>(&HookRegQueryInfoKeyW)},
    {kRegQueryValueExA, "advapi32.dll", "RegQueryValueExA",
     reinterpret_cast<void*>(&HookRegQueryValueExA)},
    {kRegQueryValueExW, "advapi32.dll", "RegQueryValueExW",
     reinterpret_cast<void*>(&HookRegQueryValueExW)},
    {kRegFlushKey, "advapi32.dll", "RegFlushKey", reinterpret_cast<void*>(&HookRegFlushKey)},
    {kCreateMutexW, "kernel32.dll", "CreateMutexW", reinterpret_cast<void*>(&HookCreateMutexW)},
    {kWaitForSingleObject, "kernel32.dll", "WaitForSingleObject",
     reinterpret_cast<void*>(&HookWaitForSingleObject)},
    {kCreateFileMappingA, "kernel32.dll", "CreateFileMappingA",
     reinterpret_cast<void*>(&HookCreateFileMappingA)},
    {kMapViewOfFileEx, "kernel32.dll", "MapViewOfFileEx",
     reinterpret_cast<void*>(&HookMapViewOfFileEx)},
    {kVirtualQuery, "kernel32.dll", "VirtualQuery", reinterpret_cast<void*>(&HookVirtualQuery)},
    {kLoadLibraryA, "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&HookLoadLibraryA)},
    {kGetPrivateProfileStringA, "kernel32.dll", "GetPrivateProfileStringA",
     reinterpret_cast<void*>(&HookGetPrivateProfileStringA)},
    {kWritePrivateProfileStringA, "kernel32.dll", "WritePrivateProfileStringA",
     reinterpret_cast<void*>(&HookWritePrivateProfileStringA)},
    {kGetFullPathNameW, "kernel32.dll", "GetFullPathNameW",
     reinterpret_cast<void*>(&HookGetFullPathNameW)},
    {kGetModuleFileNameA, "kernel32.dll", "GetModuleFileNameA",
     reinterpret_cast<void*>(&HookGetModuleFileNameA)},
    {kGetWindowsDirectoryW, "kernel32.dll", "GetWindowsDirectoryW",
     reinterpret_cast<void*>(&HookGetWindowsDirectoryW)},
    {kStringFromCLSID, "ole32.dll", "StringFromCLSID",
     reinterpret_cast<void*>(&HookStringFromCLSID)},
    {kCoCreateGuid, "ole32.dll", "CoCreateGuid", reinterpret_cast<void*>(&HookCoCreateGuid)},
    {kCLSIDFromString, "ole32.dll", "CLSIDFromString",
     reinterpret_cast<void*>(&HookCLSIDFromString)},
    {kMessageBoxA, "user32.dll", "MessageBoxA", reinterpret_cast<void*>(&HookMessageBoxA)},
    {kOperatorNew, "libstdc++-6.dll", k64 ? "_Znwy" : "_Znwj",
     reinterpret_cast<void*>(&HookOperatorNew)},
    {kNothrowNew, "libstdc++-6.dll", k64 ? "_ZnwyRKSt9nothrow_t" : "_ZnwjRKSt9nothrow_t",
     reinterpret_cast<void*>(&HookNothrowNew)},
    {kNothrowArrayNew, "libstdc++-6.dll", k64 ? "_ZnayRKSt9nothrow_t" : "_ZnajRKSt9nothrow_t",
     reinterpret_cast<void*>(&HookNothrowArrayNew)},
};
// Stops the build when a function is added to the enumeration but not to the table, or the other
// way round. It compares the counts only, not which identifiers appear.
static_assert(sizeof kHooks / sizeof kHooks[0] == kHookCount);

} // namespace

// A function that the module does not import (with this build's options) is
// simply not hooked.
FaultSeam::FaultSeam(HMODULE module) {
    for (const HookEntry& entry : kHooks) {
        if (!Imports(module, entry.library, entry.function))
            continue;
        // The patch is kept in m_patches, so it lasts as long as this object. The reference is
        // used only within this round, before the next patch is added.
        const ImportPatch& patch =
            m_patches.emplace_back(module, entry.library, entry.function, entry.hook);
        // Without this the hook would have no address to forward to once the import leads to it.
        s_original[entry.id] = patch.Original<void*>();
    }
}

// The body runs before the members are destroyed, so the plan is already off while the patches go
// away, and a call that still reaches a hook is forwarded.
FaultSeam::~FaultSeam() { Disarm(); }

void FaultSeam::Arm(FaultMode mode, int call) {
    // A fresh Plan clears the call count and the functions marked as failing, so nothing from the
    // previous run carries over.
    s_plan = Plan();
    s_plan.mode = mode;
    // Not consulted in the Count mode, where any number will do.
    s_plan.failAt = call;
    // Set last, when the mode and the call number are in place.
    s_plan.armed = true;
}

// Still gives the last run's number after Disarm, until Arm begins a new plan.
int FaultSeam::Calls() const { return s_plan.calls; }

// Returns the calls seen since Arm. If a Count run returns 12, arming again with each number from
// 1 to 12 reaches every call of the same work once; a higher number would fail nothing unless the
// work makes more calls.
int FaultSeam::Disarm() {
    s_plan.armed = false;
    return s_plan.calls;
}

} // namespace velora::test
