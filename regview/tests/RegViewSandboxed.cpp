// Runs the registry viewer's command in a registry sandbox planted with one
// of the scenarios below, so that tests can drive it like the program:
//   RegViewSandboxed SCENARIO [VLRegView arguments...]
// The tool's output and exit code are the command's own. The scenario
// "machine-views" alone uses the real HKEY_LOCAL_MACHINE: it plants one
// component in each registry view there, runs the command and removes what
// it planted, keys it created along the way included.
#include "RegView.h"
#include "RegistrySandbox.h"

#include "TestPrelude.h"
#include "velora/VLServices.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The test program plants a registry with known contents and then runs the viewer's command over
// it in the same process. main takes the scenario from the first argument, and outside
// "machine-views" it sets up the sandbox and the temporary files before a planting function runs.
// Those functions register components through the velora services, then overwrite single values or
// make raw registry calls for data the services would not write. The remaining arguments go to
// velora::regview::Run, whose result becomes the exit code. The sandbox, the temporary files and
// the keys planted in the machine's views are held by objects that outlive that call, so the
// command still finds what was planted.
const std::string& kRoot = velora::test::kComponentRoot;
// The component GUIDs differ only in their last bytes, so each component gets its own key and
// stays easy to tell apart in the output.
constexpr GUID kEncoder = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr GUID kHostOnly = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
constexpr GUID kGone = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};
constexpr GUID kLoner = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x04}};
constexpr GUID kNoExport = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x05}};
constexpr GUID kWriterNoFilter = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x06}};
constexpr GUID kWriterServerGone = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x07}};
constexpr GUID kWriterServerOther = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x08}};
constexpr GUID kOtherArchitecture = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x09}};
constexpr GUID kNotALibrary = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x0A}};
constexpr GUID kCutShort = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x0B}};
constexpr GUID kMoved = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x0C}};
constexpr GUID kGoneForGood = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x0D}};
// The last two bytes repeat the view's number, 32 here and 64 below, so a GUID in the output shows
// which view it came from.
constexpr GUID kInView32 = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x32, 0x32}};
constexpr GUID kInView64 = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x64, 0x64}};
constexpr GUID kObject = {
    0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x01}};

// A GUID's text takes 38 characters and a zero, hence 39. The array's fortieth byte stays zero, so
// the text ends even if the call fills all 39.
std::string Text(const GUID& guid) {
    char text[40] = {};
    VLConvertCLSIDToString(guid, text, 39);
    return text;
}

// Nothing is put between the root and the GUID, so kRoot has to end in a backslash.
std::string Key(const GUID& guid) { return kRoot + Text(guid); }

// Stores bytes under whatever type and size the caller names, which the text-writing service
// cannot do. An existing key is opened with its other values kept, so a value written by an
// earlier registration can be replaced by one of the wrong type.
void SetRaw(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// Registers a COM class the way a server's own registration does, below
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes (the sandbox's, here).
void RegisterClass(const GUID& id, const std::string& server) {
    // The null value name addresses the key's default value, where COM looks up the path of an
    // in-process server.
    VLSetRegistryStringValueData(
        HKEY_LOCAL_MACHINE, ("SOFTWARE\\Classes\\CLSID\\" + Text(id) + "\\InprocServer32").c_str(),
        nullptr, server.c_str());
}

// The module must already be loaded in this process. GetModuleHandleA gives null for one that is
// not, and GetModuleFileNameA would then return the path of the executable instead.
std::string ModulePath(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA(name), path, MAX_PATH);
    return path;
}

// A file of this process's temporary folder, removed with the object.
class TempFile {
public:
    // Only the path is made here; the file appears with the first Write. The process identifier in
    // the name keeps test processes running side by side from sharing a file.
    explicit TempFile(const std::string& name) {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        m_path = folder + std::to_string(GetCurrentProcessId()) + "-" + name;
    }
    // A copy would delete the same file a second time, possibly while the other object still needs
    // it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // In scenarios that never call Write there is no file, and the deletion simply fails without
    // effect.
    ~TempFile() { DeleteFileA(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    // Mode "wb" replaces earlier contents and writes the bytes untranslated, which the binary
    // headers need.
    void Write(const void* data, std::size_t size) const {
        if (std::FILE* file = std::fopen(m_path.c_str(), "wb")) {
            std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
    }

private:
    std::string m_path;
};

// The headers of a library for the other architecture than this process's:
// enough for its machine type to be read, nothing to load.
void WriteOtherArchitectureImage(const TempFile& file) {
    const bool own64 = sizeof(void*) == 8;
    std::vector<unsigned char> image(0x200, 0);
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    // The DOS header is 0x40 bytes long, so the PE signature follows it directly. Its four bytes
    // put the file header at 0x44, and the 20 bytes of that put the optional header's magic at
    // 0x58.
    dos.e_lfanew = 0x40;
    std::memcpy(image.data(), &dos, sizeof dos);
    std::memcpy(image.data() + 0x40, "PE\0\0", 4);
    IMAGE_FILE_HEADER header{};
    header.Machine = own64 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64;
    // The size and the magic below must both belong to the architecture in Machine. The larger
    // optional header, 240 bytes from 0x58, ends at 0x148 and so stays within the 0x200 bytes of
    // the image.
    header.SizeOfOptionalHeader = static_cast<WORD>(own64 ? sizeof(IMAGE_OPTIONAL_HEADER32)
                                                          : sizeof(IMAGE_OPTIONAL_HEADER64));
    header.Characteristics = IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE;
    std::memcpy(image.data() + 0x44, &header, sizeof header);
    const WORD magic = own64 ? IMAGE_NT_OPTIONAL_HDR32_MAGIC : IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    std::memcpy(image.data() + 0x44 + sizeof header, &magic, sizeof magic);
    file.Write(image.data(), image.size());
}

// Adds two values that VLRegisterServer does not write; it stores only the friendly name and the
// file.
void Describe(const GUID& component, const char* mediaFormat, const char* className) {
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, Key(component).c_str(), "Media Format",
                                 mediaFormat);
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, Key(component).c_str(), "Class Name",
                                 className);
}

// Two working registrations: an encoder served by a COM library, with
// properties of every type, an object identifier and settings of an object,
// and a component of a host plug-in module, which needs no class object.
void PlantRegistered() {
    // VLRegisterServer reads the file name from a module handle, so the library has to be loaded
    // while it is registered. It is freed at the end, after ModulePath has also needed it.
    const HMODULE server = LoadLibraryA("EncoderFixture.dll");
    VLRegisterServer(server, kEncoder, "Sandbox Encoder", "CATEGORY_Encoder", nullptr, nullptr);
    Describe(kEncoder, "mp3", "CSandboxWriter");
    DWORD quality = 7;
    VLSaveComponentPropertyValue(kEncoder, "Quality", VLVALUETYPE_DWORD,
                                 reinterpret_cast<unsigned char*>(&quality), sizeof quality);
    char folder[] = "C:\\out";
    // The 6 counts the characters of C:\out without the closing zero.
    VLSaveComponentPropertyValue(kEncoder, "Output Folder", VLVALUETYPE_STRING,
                                 reinterpret_cast<unsigned char*>(folder), 6);
    unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    VLSaveComponentPropertyValue(kEncoder, "Blob", VLVALUETYPE_BINARY, bytes, sizeof bytes);
    // The type is the bare number 7, cast in, and the data is the first two bytes of the array,
    // 0xDE and 0xAD.
    VLSaveComponentPropertyValue(kEncoder, "Odd", static_cast<tagVLVALUETYPE>(7), bytes, 2);

    GUID session = GUID_NULL;
    // The identifier generated for "Session A" is used by each settings call below, so this has to
    // come first.
    VLGenerateObjectID(kEncoder, "Session A", &session, 0);
    VLCLIENTID client{};
    std::strcpy(client.szClientName, "Recorder");
    VLSaveObjectPropertyValue(kEncoder, session, client, 0, "Gain", VLVALUETYPE_DWORD,
                              reinterpret_cast<unsigned char*>(&quality), sizeof quality);
    // The client is left zeroed, so its name is empty, unlike "Recorder" above.
    VLCLIENTID defaultClient{};
    VLSaveObjectPropertyValue(kEncoder, session, defaultClient, 1, "Gain", VLVALUETYPE_DWORD,
                              reinterpret_cast<unsigned char*>(&quality), sizeof quality);
    char path[1024] = {};
    unsigned long needed = 0;
    // The service itself names the settings key, so the "Mode" text lands in the right place
    // without the path being spelled out here.
    VLQueryRegistrySubKeyNameForObjectSettings(kEncoder, session, client, 1, path, sizeof path,
                                               &needed);
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, path, "Mode", "fast");

    VLRegisterServer(GetModuleHandleA(velora::test::kModuleFile), kHostOnly, "Sandbox Host Writer",
                     "CATEGORY_Other", nullptr, nullptr);
    Describe(kHostOnly, "wav", "CSandboxHostWriter");
    // The class registered under the component's GUID points to a library that exists, in contrast
    // to the writers in PlantUnusable.
    RegisterClass(kHostOnly, ModulePath("EncoderFixture.dll"));
    FreeLibrary(server);
}

// A key or value name that no ANSI code page holds (Devanagari).
constexpr const wchar_t* kNotAnsi = L"\x0915\x0916";

// The wide registry calls are needed because the ANSI ones could not pass such a name. A null
// value name creates just the key, for cases where the key's own name is the test data.
void PlantNotAnsi(const std::wstring& path, const wchar_t* value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The size is in bytes: "x" and its zero are two wide characters of two bytes each.
    if (value)
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
    RegCloseKey(key);
}

// Widens character by character without converting a code page, which is right only for ASCII text
// such as these key paths.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Writers whose encoder filter cannot be created, libraries of no use to
// this view, and names without ANSI form.
void PlantUnusable(const TempFile& otherArchitecture, const TempFile& notALibrary,
                   const TempFile& cutShort) {
    const HMODULE host = GetModuleHandleA(velora::test::kModuleFile);
    const struct {
        const GUID& id;
        const char* name;
        const char* server; // null: no class registered
    } writers[] = {
        {kWriterNoFilter, "Writer Without Filter", nullptr},
        {kWriterServerGone, "Writer Of A Gone Server", "C:\\nowhere\\GoneFilter.dll"},
        {kWriterServerOther, "Writer Of A Foreign Server", otherArchitecture.Path().c_str()},
    };
    for (const auto& writer : writers) {
        // All three are registered with the host module's own file, so they differ in their COM
        // class and not in their library.
        VLRegisterServer(host, writer.id, writer.name, "CATEGORY_Encoder", nullptr, nullptr);
        Describe(writer.id, "wav", "CSandboxHostWriter");
        if (writer.server)
            RegisterClass(writer.id, writer.server);
    }
    WriteOtherArchitectureImage(otherArchitecture);
    VLRegisterServer(host, kOtherArchitecture, "Foreign Library", "CATEGORY_Encoder", nullptr,
                     nullptr);
    // VLRegisterServer has just stored the host's path as "File", so this replacement must come
    // after it. The text files below are handled in the same way.
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, Key(kOtherArchitecture).c_str(), "File",
                                 otherArchitecture.Path().c_str());
    notALibrary.Write("plain text", 10);
    // A DOS header whose PE header offset lies far beyond the file's end.
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    // The offset is 2147483632 in a file of 64 bytes. It lies 15 below the largest value of the
    // signed field, so a reader that adds a header size to it in 32 bits would overflow.
    dos.e_lfanew = 0x7FFFFFF0;
    cutShort.Write(&dos, sizeof dos);
    const struct {
        const GUID& id;
        const char* name;
        const TempFile& file;
    } files[] = {{kNotALibrary, "Text File", notALibrary}, {kCutShort, "Cut Short", cutShort}};
    for (const auto& file : files) {
        VLRegisterServer(host, file.id, file.name, "CATEGORY_Encoder", nullptr, nullptr);
        VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, Key(file.id).c_str(), "File",
                                     file.file.Path().c_str());
    }

    const std::wstring root = Wide(kRoot);
    // The unrepresentable name is planted in three places: as a key beside the component keys, as
    // a category entry, and as a value name in the encoder's key.
    PlantNotAnsi(root + kNotAnsi, nullptr);
    PlantNotAnsi(root + L"Category\\CATEGORY_Encoder\\" + kNotAnsi, nullptr);
    PlantNotAnsi(Wide(Key(kEncoder)), kNotAnsi);
}

// Texts another program planted: wrong types, non-GUIDs, lengths beyond any
// buffer, dangling and missing entries, a library without a class object.
void PlantBroken() {
    // The working registrations come first, so the command meets broken entries among good ones.
    PlantRegistered();
    const std::string category = std::string(kRoot) + "Category\\CATEGORY_Encoder\\";
    // The category lists this GUID, but no component key is made for it, so the entry dangles.
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (category + Text(kGone)).c_str(), nullptr,
                                 "Vanished");
    // The tab tests the handling of control characters; Printable would turn the text into
    // "Stray?Entry".
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (category + "not-a-guid").c_str(), nullptr,
                                 "Stray\tEntry");
    const std::string longName(5000, 'N');
    // Without a category the component has no category entry and can be found only through its own
    // key.
    VLRegisterServer(GetModuleHandleA(velora::test::kModuleFile), kLoner, longName.c_str(), nullptr,
                     nullptr, nullptr);
    const DWORD number = 42;
    // Registration stored "File" as text, and this write turns it into a number, so the order
    // matters.
    SetRaw(Key(kLoner), "File", REG_DWORD, &number, sizeof number);
    SetRaw(Key(kLoner), "Class Name", REG_BINARY, &number, sizeof number);
    const std::vector<unsigned char> huge(10000, 0x41);
    SetRaw(Key(kLoner), "Huge", REG_BINARY, huge.data(), static_cast<DWORD>(huge.size()));
    // A GUID takes 16 bytes; this map entry holds four.
    SetRaw(Key(kLoner) + "\\Object ID Map", "Short", REG_BINARY, &number, sizeof number);
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "Junk Key").c_str(),
                                 "File", "C:\\nowhere\\missing.dll");
    const HMODULE withoutClassObject = LoadLibraryA("ComponentNoClassObject.dll");
    // Registration keeps only the library's path, so the library can be freed right after.
    // Creating an instance later would fail for lack of the DllGetClassObject export.
    VLRegisterServer(withoutClassObject, kNoExport, "No Class Object", "CATEGORY_Encoder", nullptr,
                     nullptr);
    FreeLibrary(withoutClassObject);
}

// Any number other than 64 selects the 32-bit view.
REGSAM ViewFlag(int bits) { return bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// One component planted in one view of the real HKEY_LOCAL_MACHINE, with the
// keys along its path that did not exist before; all removed on destruction,
// the deepest first.
class PlantedInView {
public:
    // Goes down the path one key at a time, parents first. Keys that already open are passed over
    // and not recorded, so the destructor leaves them alone; an existing component key also keeps
    // its values. If a key cannot be created the constructor returns early, and the object still
    // removes what it had recorded.
    PlantedInView(int bits, const GUID& id, const std::string& file) : m_flag(ViewFlag(bits)) {
        std::string path;
        for (const std::string& step :
             {std::string("SOFTWARE\\Velora"), std::string("SOFTWARE\\Velora\\Component Installed"),
              Key(id)}) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, step.c_str(), 0, KEY_READ | m_flag, &key) ==
                ERROR_SUCCESS) {
                RegCloseKey(key);
                continue;
            }
            // One call could create the whole path, but the parents made on the way would then go
            // unrecorded and stay behind.
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, step.c_str(), 0, nullptr, 0, KEY_WRITE | m_flag,
                                nullptr, &key, nullptr) != ERROR_SUCCESS)
                return;
            m_created.push_back(step);
            if (step == Key(id)) {
                const std::string name = "View Test " + std::to_string(bits);
                // The size of a text value includes its zero: "View Test 32" has 12 characters and
                // is stored as 13 bytes.
                RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                               static_cast<DWORD>(name.size() + 1));
                RegSetValueExA(key, "File", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                               static_cast<DWORD>(file.size() + 1));
            }
            RegCloseKey(key);
        }
    }
    PlantedInView(const PlantedInView&) = delete;
    PlantedInView& operator=(const PlantedInView&) = delete;
    // RegDeleteKeyExA refuses a key that still has subkeys, so children must go before parents,
    // and a parent that has gained another subkey meanwhile is kept. The flag has to be the one
    // used for creation, or the deletion would address the other view.
    ~PlantedInView() {
        for (auto step = m_created.rbegin(); step != m_created.rend(); ++step)
            RegDeleteKeyExA(HKEY_LOCAL_MACHINE, step->c_str(), m_flag, 0);
    }

private:
    REGSAM m_flag;
    std::vector<std::string> m_created;
};

// Two registrations whose file is gone: one of a module that this build's
// folder holds a copy of, one of a module found nowhere.
void PlantMoved() {
    const HMODULE server = LoadLibraryA("EncoderFixture.dll");
    const struct {
        const GUID& id;
        const char* name;
        const char* file;
    } moved[] = {{kMoved, "Moved Encoder", "C:\\nowhere\\EncoderFixture.dll"},
                 {kGoneForGood, "Gone Encoder", "C:\\nowhere\\NoSuchModule.dll"}};
    for (const auto& component : moved) {
        VLRegisterServer(server, component.id, component.name, "CATEGORY_Encoder", nullptr,
                         nullptr);
        // Replaces the real path that registration stored with one where no file is expected. Only
        // the file name at its end differs between the two components.
        VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, Key(component.id).c_str(), "File",
                                     component.file);
    }
    FreeLibrary(server);
}

// Both components name the same file, so what tells them apart is view, GUID and friendly name.
// The result of Run is computed before the two objects are destroyed, so the keys exist for the
// whole command.
int RunInMachineViews(const std::vector<std::string>& arguments) {
    const std::string file = ModulePath(velora::test::kModuleFile);
    const PlantedInView in32(32, kInView32, file);
    const PlantedInView in64(64, kInView64, file);
    std::fflush(stdout);
    return velora::regview::Run(arguments, stdout, stderr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: RegViewSandboxed empty|registered|broken|moved|machine-views "
                             "[arguments...]\n");
        // Code 3 reports a missing scenario, and further down an unknown one.
        return 3;
    }
    const std::string scenario = argv[1];
    // With only a scenario given, the range is empty and the command runs without arguments.
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    // Returns before the sandbox is constructed, because this scenario needs the real registry.
    if (scenario == "machine-views")
        return RunInMachineViews(arguments);
    velora::test::RegistrySandbox sandbox("RegView-" + scenario);
    // The registry holds only the paths of these files, so the objects live here in main and not
    // in the planting function; otherwise the files would be gone before the command looked for
    // them.
    const TempFile otherArchitecture("OtherArchitecture.dll");
    const TempFile notALibrary("NotALibrary.dll");
    const TempFile cutShort("CutShort.dll");
    if (scenario == "registered") {
        PlantRegistered();
    } else if (scenario == "broken") {
        PlantBroken();
        PlantUnusable(otherArchitecture, notALibrary, cutShort);
    } else if (scenario == "moved") {
        PlantMoved();
    } else if (scenario != "empty") {
        return 3;
    }
    std::fflush(stdout);
    return velora::regview::Run(arguments, stdout, stderr);
}
