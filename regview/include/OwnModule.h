// The viewer's own module, whose exported services it is built on. The viewer
// imports them through a delay-load table, so it starts even when the module
// cannot be loaded (a check of a broken registration may well be run then)
// and says itself why, instead of the loader refusing to start it.
#pragma once

#include "Owner.h"

#include <windows.h>

#include <optional>
#include <string>

namespace velora::regview {

inline constexpr const char* kOwnModule = "MoxEnc.mox";

// Loads the module, searched as the first call of a service would search it,
// and keeps it loaded for its lifetime.
class OwnModule {
public:
    OwnModule();
    OwnModule(const OwnModule&) = delete;
    OwnModule& operator=(const OwnModule&) = delete;

    // Why the module cannot be loaded and what to restore, as one line;
    // nothing when it is loaded.
    [[nodiscard]] const std::optional<std::string>& Problem() const { return m_problem; }

private:
    UniqueLibrary m_module;
    std::optional<std::string> m_problem;
};

} // namespace velora::regview
