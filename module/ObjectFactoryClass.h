// The per-class factory through which the host creates a module's objects.
#pragma once

#include "velora/MoxCore.h"

#include <new>
#include <typeinfo>

namespace velora {

template <typename T> class ObjectFactoryClass : public CObjectFactory {
public:
    static constexpr unsigned long kClassConstant = 40;

    ObjectFactoryClass(const char* className, const char* kind, bool flag, short first,
                       short second, const char* description, const char* usageNotes)
        : CObjectFactory(className, kind, flag, first, second, description, usageNotes) {
        // The object size follows the architecture (pointers and the virtual
        // base grow on x86_64); the member that holds it is 32 bits in both.
        m_ClassConstant = kClassConstant;
        m_ObjectSize = static_cast<unsigned long>(sizeof(T));
    }
    ~ObjectFactoryClass() override = default;

    // Returns the new object's CComponent part, which is what the host owns
    // and deletes; null when no storage could be had.
    [[nodiscard]] CBaseObject* CreateObject(CComponent* owner) override {
        void* storage = ::operator new(sizeof(T), std::nothrow);
        if (!storage)
            return nullptr;
        T* object = nullptr;
        try {
            object = ::new (storage) T();
        } catch (...) {
            ::operator delete(storage);
            throw;
        }
        CBaseObject* component = static_cast<CComponent*>(object);
        InitializeObject(component, owner);
        return component;
    }

    [[nodiscard]] const std::type_info& GetObjectType() override { return typeid(T); }
};

} // namespace velora
