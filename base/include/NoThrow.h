// The boundary of the module's exported functions: no exception leaves them.
// The module's own code raises only std::bad_alloc; a body run through
// RunWithoutThrowing answers any exception with the failure code its export
// documents for running out of memory.
#pragma once

#include <utility>

namespace velora {

template <typename Result, typename Body>
[[nodiscard]] Result RunWithoutThrowing(Result onFailure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return onFailure;
    }
}

} // namespace velora
