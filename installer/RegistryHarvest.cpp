// Build-time harvester for the installer package: loads a self-registering
// DLL, runs its DllRegisterServer with HKEY_LOCAL_MACHINE redirected to a
// scratch key, and writes what it registered as WiX <RegistryValue> elements.
// A value that names the DLL's own file becomes "[#FILE-ID]", the installed
// path of that file. The package then writes exactly what the DLL's own
// registration writes.
//
// Then it marks every registered key with a value and a subkey of its own and
// runs the DLL's DllUnregisterServer: a key that goes with its marks is one
// that unregistration deletes with everything below it (a component key with
// the properties saved under it, say). Each such key gets a Registry table
// row named "-", which deletes the key and its whole tree when the package
// is uninstalled, so uninstalling leaves what unregistering leaves.
//
// Usage: RegistryHarvest.exe DLL FILE-ID OUTPUT.wxi   (--help: usage)
#include "Owner.h"
#include "ProgramArguments.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// HKEY_LOCAL_MACHINE of this process lands below a scratch key under
// HKEY_CURRENT_USER while redirected; the scratch tree goes with the object.
class RedirectedMachineKey {
public:
    RedirectedMachineKey()
        : m_path("Software\\VeloraHarvest-" + std::to_string(GetCurrentProcessId())) {
        // A key that cannot be created leaves none, which Redirect refuses.
        static_cast<void>(m_scratch.Create(HKEY_CURRENT_USER, m_path.c_str(), KEY_ALL_ACCESS));
    }
    RedirectedMachineKey(const RedirectedMachineKey&) = delete;
    RedirectedMachineKey& operator=(const RedirectedMachineKey&) = delete;
    ~RedirectedMachineKey() {
        Restore();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    bool Redirect() {
        m_active = m_scratch.Get() &&
                   RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_scratch.Get()) == ERROR_SUCCESS;
        return m_active;
    }
    HKEY Scratch() const { return m_scratch.Get(); }
    void Restore() {
        if (m_active)
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        m_active = false;
    }

private:
    std::string m_path;
    velora::UniqueKey m_scratch;
    bool m_active = false;
};

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Registry table texts are formatted: square brackets stand for themselves
// only when escaped.
std::string FormattedLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '[')
            out += "[\\[]";
        else if (c == ']')
            out += "[\\]]";
        else
            out += c;
    }
    return out;
}

struct Harvest {
    std::string dllPath;
    std::string fileId;
    std::vector<std::string> lines;
    std::vector<std::string> keys; // every key below the root, parents first
    std::string error;
};

constexpr char kMark[] = "VeloraHarvestMark";

void AddValue(Harvest& harvest, const std::string& keyPath, const std::string& name, DWORD type,
              const std::vector<BYTE>& data) {
    std::string element =
        "<RegistryValue Root=\"HKLM\" Key=\"" + XmlEscaped(FormattedLiteral(keyPath)) + "\"";
    if (!name.empty())
        element += " Name=\"" + XmlEscaped(FormattedLiteral(name)) + "\"";
    if (type == REG_SZ) {
        std::string text(data.begin(), data.end());
        text = text.substr(0, text.find('\0'));
        const std::string value = lstrcmpiA(text.c_str(), harvest.dllPath.c_str()) == 0
                                      ? "[#" + harvest.fileId + "]"
                                      : FormattedLiteral(text);
        element += " Type=\"string\" Value=\"" + XmlEscaped(value) + "\"";
    } else if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        element += " Type=\"integer\" Value=\"" + std::to_string(number) + "\"";
    } else {
        harvest.error = "value \"" + name + "\" of " + keyPath + ": type " + std::to_string(type) +
                        " is not harvested";
        return;
    }
    harvest.lines.push_back(element + " />");
}

void WalkKey(Harvest& harvest, HKEY parent, const std::string& name, const std::string& keyPath) {
    velora::UniqueKey key;
    if (key.Open(parent, name.c_str(), KEY_READ) != ERROR_SUCCESS) {
        harvest.error = "cannot open " + keyPath;
        return;
    }
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr,
                         &values, &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        harvest.error = "cannot query " + keyPath;
        return;
    }
    if (subkeys == 0 && values == 0 && !keyPath.empty()) {
        harvest.error = "empty key " + keyPath + " is not harvested";
        return;
    }
    if (!keyPath.empty())
        harvest.keys.push_back(keyPath);
    for (DWORD index = 0; index < values && harvest.error.empty(); ++index) {
        std::vector<char> valueName(longestName + 1);
        std::vector<BYTE> data(longestData);
        DWORD nameLength = static_cast<DWORD>(valueName.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key.Get(), index, valueName.data(), &nameLength, nullptr, &type,
                          data.data(), &dataSize) != ERROR_SUCCESS) {
            harvest.error = "cannot read a value of " + keyPath;
            return;
        }
        data.resize(dataSize);
        AddValue(harvest, keyPath, std::string(valueName.data(), nameLength), type, data);
    }
    for (DWORD index = 0; index < subkeys && harvest.error.empty(); ++index) {
        std::vector<char> subkey(longestSubkey + 1);
        DWORD length = static_cast<DWORD>(subkey.size());
        if (RegEnumKeyExA(key.Get(), index, subkey.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            harvest.error = "cannot list the subkeys of " + keyPath;
            return;
        }
        const std::string child(subkey.data(), length);
        WalkKey(harvest, key.Get(), child, keyPath.empty() ? child : keyPath + "\\" + child);
    }
}

using Entry = HRESULT(STDAPICALLTYPE*)();

// Runs one of the DLL's registration exports with HKEY_LOCAL_MACHINE
// redirected to the scratch key.
bool RunRedirected(Harvest& harvest, HMODULE library, const char* entry,
                   RedirectedMachineKey& redirect) {
    const auto function = velora::FindExport<Entry>(library, entry);
    if (!function) {
        harvest.error = harvest.dllPath + " exports no " + entry;
        return false;
    }
    if (!redirect.Redirect()) {
        harvest.error = "cannot redirect HKEY_LOCAL_MACHINE";
        return false;
    }
    const HRESULT result = function();
    redirect.Restore();
    if (FAILED(result)) {
        harvest.error = std::string(entry) + " failed: " + std::to_string(result);
        return false;
    }
    return true;
}

bool MarkKeys(Harvest& harvest, HKEY scratch) {
    for (const std::string& path : harvest.keys) {
        velora::UniqueKey mark;
        if (mark.Create(scratch, (path + "\\" + kMark).c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS ||
            RegSetKeyValueA(scratch, path.c_str(), kMark, REG_SZ, kMark, sizeof kMark) !=
                ERROR_SUCCESS) {
            harvest.error = "cannot mark " + path;
            return false;
        }
    }
    return true;
}

bool KeyExists(HKEY root, const std::string& path) {
    velora::UniqueKey key;
    return key.Open(root, path.c_str(), KEY_READ) == ERROR_SUCCESS;
}

// A "-" row for each key that unregistration deleted with its marks, the
// topmost one of each deleted tree alone.
void AddTreeRemovals(Harvest& harvest, HKEY scratch) {
    for (const std::string& path : harvest.keys) {
        const std::size_t cut = path.find_last_of('\\');
        const bool parentStays =
            cut == std::string::npos || KeyExists(scratch, path.substr(0, cut));
        if (!KeyExists(scratch, path) && parentStays)
            harvest.lines.push_back("<RegistryValue Root=\"HKLM\" Key=\"" +
                                    XmlEscaped(FormattedLiteral(path)) +
                                    "\" Name=\"-\" Type=\"string\" Value=\"\" />");
    }
}

bool RunHarvest(Harvest& harvest) {
    velora::UniqueLibrary library(LoadLibraryA(harvest.dllPath.c_str()));
    if (!library.Get()) {
        harvest.error = "cannot load " + harvest.dllPath;
        return false;
    }
    char file[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(library.Get(), file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        harvest.error = "cannot tell the file name of " + harvest.dllPath;
        return false;
    }
    harvest.dllPath.assign(file, length);
    RedirectedMachineKey redirect;
    if (!RunRedirected(harvest, library.Get(), "DllRegisterServer", redirect))
        return false;
    WalkKey(harvest, redirect.Scratch(), "", "");
    if (!harvest.error.empty() || !MarkKeys(harvest, redirect.Scratch()) ||
        !RunRedirected(harvest, library.Get(), "DllUnregisterServer", redirect))
        return false;
    AddTreeRemovals(harvest, redirect.Scratch());
    return true;
}

constexpr const char* kUsage =
    "usage: RegistryHarvest.exe DLL FILE-ID OUTPUT.wxi\n"
    "Runs the DllRegisterServer and DllUnregisterServer of DLL with HKEY_LOCAL_MACHINE\n"
    "redirected to a scratch key and writes what they did as WiX registry entries into\n"
    "OUTPUT.wxi, the DLL's own path becoming \"[#FILE-ID]\", the installed file's path.\n"
    "Exits 0 when written, 1 when the DLL could not be harvested, 2 on bad usage.\n";

// The three operands, or the program ends with its usage or a refusal.
void CheckArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (velora::IsHelpArgument(argv[i]))
            velora::ShowUsage(kUsage);
        if (velora::IsOption(argv[i]))
            velora::RefuseArgument("RegistryHarvest", "unknown option", argv[i]);
    }
    if (argc > 4)
        velora::RefuseArgument("RegistryHarvest", "three operands at most, not also", argv[4]);
    if (argc < 4)
        velora::RefuseArgument("RegistryHarvest", "missing operand:",
                               argc == 1   ? "DLL"
                               : argc == 2 ? "FILE-ID"
                                           : "OUTPUT.wxi");
}

} // namespace

int main(int argc, char** argv) {
    CheckArguments(argc, argv);
    Harvest harvest{argv[1], argv[2], {}, {}, {}};
    if (!RunHarvest(harvest)) {
        std::fprintf(stderr, "RegistryHarvest: %s\n", harvest.error.c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::fprintf(stderr, "RegistryHarvest: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Generated from the "
                 "DllRegisterServer and DllUnregisterServer of %s; do not edit. -->\n"
                 "<Include>\n",
                 XmlEscaped(harvest.fileId).c_str());
    for (const std::string& line : harvest.lines)
        std::fprintf(out, "  %s\n", line.c_str());
    std::fprintf(out, "</Include>\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
