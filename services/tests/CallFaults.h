// The object-identifier tests' names for the fault seam (FaultSeam.h): a
// CountedCalls arms the seam for its life, counting from its construction.
#pragma once

#include "FaultSeam.h"

#include <windows.h>

namespace velora::test {

// None only counts. Once fails the planned call alone. FromThenOn also fails every later call of
// the same function, while other functions go on working. EndProcess stops the process before the
// planned call reaches the real function.
enum class Fault { None, Once, FromThenOn, EndProcess };

inline constexpr UINT kEndedAtCall = kKilledAtCall;

class CountedCalls {
public:
    CountedCalls(HMODULE module, Fault fault, int at) : m_seam(module) {
        m_seam.Arm(ModeOf(fault), at);
    }

    // The calls counted so far.
    [[nodiscard]] int Calls() const { return m_seam.Calls(); }

private:
    static FaultMode ModeOf(Fault fault) {
        switch (fault) {
        case Fault::None:
            return FaultMode::Count;
        case Fault::Once:
            return FaultMode::Once;
        case Fault::FromThenOn:
            return FaultMode::Persistent;
        case Fault::EndProcess:
            return FaultMode::Kill;
        }
        return FaultMode::Count;
    }

    FaultSeam m_seam;
};

} // namespace velora::test
