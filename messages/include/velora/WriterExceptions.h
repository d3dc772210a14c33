// Host exceptions under names of their own, for the framework's other modules.
// Each is a CExcept whose name text is its class name; thrown by value and
// caught as itself, as CExcept or as CBaseObject, in any module.
#pragma once

#include "velora/MoxCore.h"
#include "velora/MoxEncApi.h"

#include <string>

namespace velora {

class VELORA_MODULE_API CSampleBufferExceeded : public CExcept {
public:
    // The detail text is always empty.
    explicit CSampleBufferExceeded(const std::string& message = "",
                                   const CComponent* source = nullptr);
    // Keeps the source's name text.
    CSampleBufferExceeded(const CSampleBufferExceeded& other);
    ~CSampleBufferExceeded() override;
    void Initialize() override;
};

class VELORA_MODULE_API BadCopyOverSmartPointer : public CExcept {
public:
    explicit BadCopyOverSmartPointer(const std::string& message = "",
                                     const CComponent* source = nullptr);
    BadCopyOverSmartPointer(const BadCopyOverSmartPointer& other);
    ~BadCopyOverSmartPointer() override;
    void Initialize() override;
};

} // namespace velora
