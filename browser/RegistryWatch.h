// Signals an event when a registry key or anything below it changes, also
// when the key itself is created or deleted: a key deleted while it has no
// subkeys does not signal its own registration, so its parent's names are
// watched as well; while the key does not exist, the nearest key above it
// that does is watched for new subkeys.
#pragma once

#include "Owner.h"

#include <windows.h>

#include <string>

namespace velora::browser {

class RegistryWatch {
public:
    // `root` stays the caller's and must outlive the watch.
    RegistryWatch(HKEY root, std::string path);
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

    // Registers for the next change; called again after each signal, before
    // the registry is read, so that no change after the read goes unseen.
    void Arm();
    HANDLE Event() const { return m_event.Get(); }

private:
    [[nodiscard]] bool Watch(UniqueKey& key, const std::string& path, bool subtree);

    HKEY m_root;
    std::string m_path;
    UniqueHandle m_event;
    UniqueKey m_key;
    UniqueKey m_above;
};

} // namespace velora::browser
