// Owns one COM reference and releases it when it goes out of scope.
#pragma once

#include <unknwn.h>

namespace velora {

template <typename Interface> class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(); }

    Interface* Get() const { return m_p; }
    Interface* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Receiver for a call that hands out a reference; drops the one held.
    void** Receive() {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }
    // Takes the outcome of the call that filled Receive(). A call that fails
    // hands out no reference, whatever it left in the receiver, so nothing is
    // kept or released then. True when a reference is held.
    bool Obtained(HRESULT result) {
        if (FAILED(result))
            m_p = nullptr;
        return m_p != nullptr;
    }
    void Reset() {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    Interface* m_p = nullptr;
};

} // namespace velora
