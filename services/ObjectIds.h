// The object identifiers: the lock of a component's maps.
#pragma once

#include "ComponentKeys.h"
#include "NamedLock.h"
#include "ServiceCodes.h"
#include "velora/VLServices.h"

namespace velora {

// Takes the lock of a component's object ID maps and of its users' object
// settings: held by every call that writes the maps or moves settings, and
// by every per-user object save (see docs/reconciliation.md).
[[nodiscard]] ServiceCode AcquireMapLock(NamedLock& lock, const GuidName& component);

} // namespace velora
