// The machine-wide registration of the module and of the encoder filter as
// found, in both registry views: the vendor tree below "SOFTWARE\Velora" and
// each writer's class key below "SOFTWARE\Classes\CLSID". A test that must
// write the real HKEY_LOCAL_MACHINE (another process, such as regsvr32 or
// msiexec, cannot be given a sandbox) takes a snapshot when it starts and
// restores it when it ends, so a registration that was there before is there
// after, value for value, and nothing the test wrote stays.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace velora::test {

enum class RegistryView : REGSAM { Bits32 = KEY_WOW64_32KEY, Bits64 = KEY_WOW64_64KEY };
inline constexpr RegistryView kRegistryViews[] = {RegistryView::Bits32, RegistryView::Bits64};

// "32" or "64", as the platform's reg takes it after "/reg:".
const char* ViewName(RegistryView view);

// The roots of the registration below HKEY_LOCAL_MACHINE, the same in both
// views.
std::vector<std::wstring> MachineRegistrationKeys();

class MachineRegistrationSnapshot {
public:
    // Reads every registration root of both views with all it holds; a
    // failed read gives nothing.
    static std::optional<MachineRegistrationSnapshot> Take();
    // Deletes every registration root of both views and writes back the
    // keys and values of the snapshot exactly; the first failure's code, or
    // ERROR_SUCCESS.
    LONG Restore() const;

    // One line per key and per value, names and data in hexadecimal, for a
    // snapshot kept in a file between two processes.
    std::string Text() const;
    static std::optional<MachineRegistrationSnapshot> FromText(const std::string& text);

    bool operator==(const MachineRegistrationSnapshot& other) const {
        return m_keys == other.m_keys;
    }

    struct Value {
        std::wstring name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        bool operator==(const Value& other) const {
            return name == other.name && type == other.type && data == other.data;
        }
    };
    // A key as found, its path below HKEY_LOCAL_MACHINE in its view; parents
    // come before their subkeys.
    struct Key {
        RegistryView view = RegistryView::Bits32;
        std::wstring path;
        std::vector<Value> values;
        bool operator==(const Key& other) const {
            return view == other.view && path == other.path && values == other.values;
        }
    };

    const std::vector<Key>& Keys() const { return m_keys; }

private:
    std::vector<Key> m_keys;
};

// Deletes every registration root of both views; the first failure's code,
// or ERROR_SUCCESS (a root that is already absent is no failure).
LONG RemoveMachineRegistration();

} // namespace velora::test
