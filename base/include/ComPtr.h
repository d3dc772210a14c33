// Owns one COM reference and releases it when it goes, in the vocabulary of
// the other owners (Owner.h), with the interface's members behind ->.
#pragma once

#include "Owner.h"

#include <unknwn.h>

namespace velora {

template <typename Interface> struct ComReferenceTraits {
    using Handle = Interface*;
    static Handle None() noexcept { return nullptr; }
    static bool IsNone(const Interface* reference) noexcept { return reference == nullptr; }
    static void Close(Handle reference) noexcept { reference->Release(); }
};

template <typename Interface> class ComPtr : public Owner<ComReferenceTraits<Interface>> {
public:
    using Owner<ComReferenceTraits<Interface>>::Owner;

    Interface* operator->() const noexcept { return this->Get(); }
    // Put() as the void** that QueryInterface and its kin take.
    [[nodiscard]] void** PutVoid() noexcept { return reinterpret_cast<void**>(this->Put()); }
    // Takes the outcome of the call that filled PutVoid(). A call that fails
    // hands out no reference, whatever it left in the receiver, so nothing is
    // kept or released then. True when a reference is held.
    bool Obtained(HRESULT result) noexcept {
        if (FAILED(result))
            static_cast<void>(this->Release());
        return static_cast<bool>(*this);
    }
};

} // namespace velora
