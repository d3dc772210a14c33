// Joins the calling thread to a COM apartment for the guard's lifetime, and
// leaves it only if joining succeeded (a thread already in an apartment of
// the other model stays as it was).
#pragma once

#include <objbase.h>

namespace velora {

class ComApartment {
public:
    explicit ComApartment(DWORD model) noexcept : m_result(CoInitializeEx(nullptr, model)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    [[nodiscard]] HRESULT Result() const noexcept { return m_result; }

private:
    HRESULT m_result;
};

} // namespace velora
