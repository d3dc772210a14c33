// Faults at a counted call of the module's imports, for the services' tests.
// While a CountedCalls lives, the module's registry calls, its named-lock
// calls, its GUID calls and its operator new are counted in one sequence; the
// call numbered `at` fails as a refusing system fails it (ERROR_ACCESS_DENIED,
// a failed lock, std::bad_alloc), once or, for that function, from then on, or
// ends the process there, as a host that crashes mid-call.
#pragma once

#include "ImportPatch.h"

#include <windows.h>

#include <objbase.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace velora::test {

enum class Fault { None, Once, FromThenOn, EndProcess };

// The exit code of a process ended at its planned call.
inline constexpr UINT kEndedAtCall = 99;

struct CallPlan {
    Fault fault = Fault::None;
    int at = 0;
    int calls = 0;
};
inline CallPlan s_plan;

// Counts one call; whether it fails. `failing` is the function's own flag of
// a fault from then on.
inline bool FailsNow(bool& failing) {
    const int call = ++s_plan.calls;
    if (call != s_plan.at)
        return failing;
    if (s_plan.fault == Fault::EndProcess)
        TerminateProcess(GetCurrentProcess(), kEndedAtCall);
    failing = s_plan.fault == Fault::FromThenOn;
    return s_plan.fault != Fault::None;
}

template <typename Function, int Tag> struct CountedImport;
template <typename R, typename... A, int Tag> struct CountedImport<R(WINAPI*)(A...), Tag> {
    static inline R(WINAPI* original)(A...) = nullptr;
    static inline R failure{};
    static inline bool failing = false;

    static R WINAPI Call(A... arguments) {
        if (!FailsNow(failing))
            return original(arguments...);
        SetLastError(ERROR_ACCESS_DENIED);
        return failure;
    }
};

struct CountedNew {
    static inline void* (*original)(std::size_t) = nullptr;
    static inline void* (*originalNoThrow)(std::size_t, const std::nothrow_t&) = nullptr;
    static inline void* (*originalArrayNoThrow)(std::size_t, const std::nothrow_t&) = nullptr;
    static inline bool failing = false;

    static void* Call(std::size_t size) {
        if (FailsNow(failing))
            throw std::bad_alloc();
        return original(size);
    }
    static void* CallNoThrow(std::size_t size, const std::nothrow_t& tag) {
        return FailsNow(failing) ? nullptr : originalNoThrow(size, tag);
    }
    static void* CallArrayNoThrow(std::size_t size, const std::nothrow_t& tag) {
        return FailsNow(failing) ? nullptr : originalArrayNoThrow(size, tag);
    }
};

class CountedCalls {
public:
    CountedCalls(HMODULE module, Fault fault, int at) {
        s_plan = CallPlan{fault, at, 0};
        Count<1, decltype(&RegCreateKeyExA)>(module, "RegCreateKeyExA", ERROR_ACCESS_DENIED);
        Count<2, decltype(&RegCreateKeyExW)>(module, "RegCreateKeyExW", ERROR_ACCESS_DENIED);
        Count<3, decltype(&RegDeleteKeyA)>(module, "RegDeleteKeyA", ERROR_ACCESS_DENIED);
        Count<4, decltype(&RegDeleteValueA)>(module, "RegDeleteValueA", ERROR_ACCESS_DENIED);
        Count<5, decltype(&RegEnumKeyExA)>(module, "RegEnumKeyExA", ERROR_ACCESS_DENIED);
        Count<6, decltype(&RegEnumKeyExW)>(module, "RegEnumKeyExW", ERROR_ACCESS_DENIED);
        Count<7, decltype(&RegEnumValueA)>(module, "RegEnumValueA", ERROR_ACCESS_DENIED);
        Count<8, decltype(&RegEnumValueW)>(module, "RegEnumValueW", ERROR_ACCESS_DENIED);
        Count<9, decltype(&RegOpenKeyExA)>(module, "RegOpenKeyExA", ERROR_ACCESS_DENIED);
        Count<10, decltype(&RegOpenKeyExW)>(module, "RegOpenKeyExW", ERROR_ACCESS_DENIED);
        Count<11, decltype(&RegQueryInfoKeyA)>(module, "RegQueryInfoKeyA", ERROR_ACCESS_DENIED);
        Count<12, decltype(&RegQueryInfoKeyW)>(module, "RegQueryInfoKeyW", ERROR_ACCESS_DENIED);
        Count<13, decltype(&RegQueryValueExA)>(module, "RegQueryValueExA", ERROR_ACCESS_DENIED);
        Count<14, decltype(&RegQueryValueExW)>(module, "RegQueryValueExW", ERROR_ACCESS_DENIED);
        Count<15, decltype(&RegFlushKey)>(module, "RegFlushKey", ERROR_ACCESS_DENIED);
        Count<16, decltype(&RegSetValueExA)>(module, "RegSetValueExA", ERROR_ACCESS_DENIED);
        Count<17, decltype(&RegSetValueExW)>(module, "RegSetValueExW", ERROR_ACCESS_DENIED);
        Count<18, decltype(&CreateMutexW)>(module, "CreateMutexW", nullptr, "kernel32.dll");
        Count<19, decltype(&WaitForSingleObject)>(module, "WaitForSingleObject", WAIT_FAILED,
                                                  "kernel32.dll");
        Count<20, decltype(&CoCreateGuid)>(module, "CoCreateGuid", E_OUTOFMEMORY, "ole32.dll");
        Count<21, decltype(&StringFromCLSID)>(module, "StringFromCLSID", E_OUTOFMEMORY,
                                              "ole32.dll");
        CountNew(module);
    }
    CountedCalls(const CountedCalls&) = delete;
    CountedCalls& operator=(const CountedCalls&) = delete;
    // The patches go before the plan is cleared.
    ~CountedCalls() {
        m_patches.clear();
        s_plan = CallPlan{};
    }

    // The calls counted so far.
    int Calls() const { return s_plan.calls; }

private:
    template <int Tag, typename Function, typename Failure>
    void Count(HMODULE module, const char* function, Failure failure,
               const char* library = "advapi32.dll") {
        using Counted = CountedImport<Function, Tag>;
        Counted::failure = failure;
        Counted::failing = false;
        Counted::original =
            Patch(module, library, function, &Counted::Call).template Original<Function>();
    }
    void CountNew(HMODULE module) {
        constexpr bool wide = sizeof(std::size_t) == 8;
        CountedNew::failing = false;
        CountedNew::original =
            Patch(module, "libstdc++-6.dll", wide ? "_Znwy" : "_Znwj", &CountedNew::Call)
                .Original<void* (*)(std::size_t)>();
        using NoThrow = void* (*)(std::size_t, const std::nothrow_t&);
        CountedNew::originalNoThrow =
            Patch(module, "libstdc++-6.dll", wide ? "_ZnwyRKSt9nothrow_t" : "_ZnwjRKSt9nothrow_t",
                  &CountedNew::CallNoThrow)
                .Original<NoThrow>();
        CountedNew::originalArrayNoThrow =
            Patch(module, "libstdc++-6.dll", wide ? "_ZnayRKSt9nothrow_t" : "_ZnajRKSt9nothrow_t",
                  &CountedNew::CallArrayNoThrow)
                .Original<NoThrow>();
    }
    template <typename Replacement>
    const ImportPatch& Patch(HMODULE module, const char* library, const char* function,
                             Replacement replacement) {
        m_patches.push_back(std::make_unique<ImportPatch>(
            module, library, function,
            reinterpret_cast<void*>(reinterpret_cast<void (*)()>(replacement))));
        return *m_patches.back();
    }

    std::vector<std::unique_ptr<ImportPatch>> m_patches;
};

} // namespace velora::test
