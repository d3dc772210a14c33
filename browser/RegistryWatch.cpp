#include "RegistryWatch.h"

#include <utility>

namespace velora::browser {
namespace {

constexpr DWORD kKeyChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

// The path of the key above, empty for a key right below the root.
std::string Parent(const std::string& path) {
    const std::size_t separator = path.find_last_of('\\');
    return separator == std::string::npos ? "" : path.substr(0, separator);
}

} // namespace

RegistryWatch::RegistryWatch(HKEY root, std::string path)
    : m_root(root), m_path(std::move(path)), m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    Arm();
}

bool RegistryWatch::Watch(UniqueKey& key, const std::string& path, bool subtree) {
    // An empty path gives a handle of the root itself.
    const LONG opened = path.empty() ? key.Create(m_root, "", KEY_NOTIFY)
                                     : key.Open(m_root, path.c_str(), KEY_NOTIFY);
    return opened == ERROR_SUCCESS &&
           RegNotifyChangeKeyValue(key.Get(), subtree,
                                   subtree ? kKeyChanges : REG_NOTIFY_CHANGE_NAME, m_event.Get(),
                                   TRUE) == ERROR_SUCCESS;
}

void RegistryWatch::Arm() {
    if (!static_cast<bool>(m_event) || !m_root)
        return;
    ResetEvent(m_event.Get());
    // Fresh handles each time: a deleted key's old handle answers nothing any
    // more, and every registration made on a handle stays until it is closed.
    std::string above = Parent(m_path);
    if (Watch(m_key, m_path, true)) {
        (void)Watch(m_above, above, false);
        return;
    }
    for (;; above = Parent(above))
        if (Watch(m_above, above, false) || above.empty())
            return;
}

} // namespace velora::browser
