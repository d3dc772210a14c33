// Runs the registry viewer's command in a registry sandbox planted with one
// of the scenarios below, so that tests can drive it like the program:
//   RegViewSandboxed SCENARIO [VLRegView arguments...]
// The tool's output and exit code are the command's own.
#include "RegView.h"
#include "RegistrySandbox.h"

#include "velora/VLServices.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kRoot = "SOFTWARE\\Velora\\Component Installed\\";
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
constexpr GUID kObject = {
    0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x01}};

std::string Text(const GUID& guid) {
    char text[40] = {};
    VLConvertCLSIDToString(guid, text, 39);
    return text;
}

std::string Key(const GUID& guid) { return kRoot + Text(guid); }

void SetRaw(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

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
    const HMODULE server = LoadLibraryA("EncoderFixture.dll");
    VLRegisterServer(server, kEncoder, "Sandbox Encoder", "CATEGORY_Encoder", nullptr, nullptr);
    Describe(kEncoder, "mp3", "CSandboxWriter");
    DWORD quality = 7;
    VLSaveComponentPropertyValue(kEncoder, "Quality", VLVALUETYPE_DWORD,
                                 reinterpret_cast<unsigned char*>(&quality), sizeof quality);
    char folder[] = "C:\\out";
    VLSaveComponentPropertyValue(kEncoder, "Output Folder", VLVALUETYPE_STRING,
                                 reinterpret_cast<unsigned char*>(folder), 6);
    unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    VLSaveComponentPropertyValue(kEncoder, "Blob", VLVALUETYPE_BINARY, bytes, sizeof bytes);
    VLSaveComponentPropertyValue(kEncoder, "Odd", static_cast<tagVLVALUETYPE>(7), bytes, 2);

    GUID session = GUID_NULL;
    VLGenerateObjectID(kEncoder, "Session A", &session, 0);
    VLCLIENTID client{};
    std::strcpy(client.szClientName, "Recorder");
    VLSaveObjectPropertyValue(kEncoder, session, client, 0, "Gain", VLVALUETYPE_DWORD,
                              reinterpret_cast<unsigned char*>(&quality), sizeof quality);
    VLCLIENTID defaultClient{};
    VLSaveObjectPropertyValue(kEncoder, session, defaultClient, 1, "Gain", VLVALUETYPE_DWORD,
                              reinterpret_cast<unsigned char*>(&quality), sizeof quality);
    char path[1024] = {};
    unsigned long needed = 0;
    VLQueryRegistrySubKeyNameForObjectSettings(kEncoder, session, client, 1, path, sizeof path,
                                               &needed);
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, path, "Mode", "fast");

    VLRegisterServer(GetModuleHandleA("MoxEnc.mox"), kHostOnly, "Sandbox Host Writer",
                     "CATEGORY_Other", nullptr, nullptr);
    Describe(kHostOnly, "wav", "CSandboxHostWriter");
    FreeLibrary(server);
}

// Texts another program planted: wrong types, non-GUIDs, lengths beyond any
// buffer, dangling and missing entries, a library without a class object.
void PlantBroken() {
    PlantRegistered();
    const std::string category = std::string(kRoot) + "Category\\CATEGORY_Encoder\\";
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (category + Text(kGone)).c_str(), nullptr,
                                 "Vanished");
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (category + "not-a-guid").c_str(), nullptr,
                                 "Stray\tEntry");
    const std::string longName(5000, 'N');
    VLRegisterServer(GetModuleHandleA("MoxEnc.mox"), kLoner, longName.c_str(), nullptr, nullptr,
                     nullptr);
    const DWORD number = 42;
    SetRaw(Key(kLoner), "File", REG_DWORD, &number, sizeof number);
    SetRaw(Key(kLoner), "Class Name", REG_BINARY, &number, sizeof number);
    const std::vector<unsigned char> huge(10000, 0x41);
    SetRaw(Key(kLoner), "Huge", REG_BINARY, huge.data(), static_cast<DWORD>(huge.size()));
    SetRaw(Key(kLoner) + "\\Object ID Map", "Short", REG_BINARY, &number, sizeof number);
    VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, (std::string(kRoot) + "Junk Key").c_str(),
                                 "File", "C:\\nowhere\\missing.dll");
    const HMODULE withoutClassObject = LoadLibraryA("ComponentNoClassObject.dll");
    VLRegisterServer(withoutClassObject, kNoExport, "No Class Object", "CATEGORY_Encoder", nullptr,
                     nullptr);
    FreeLibrary(withoutClassObject);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: RegViewSandboxed empty|registered|broken [arguments...]\n");
        return 3;
    }
    const std::string scenario = argv[1];
    velora::test::RegistrySandbox sandbox("RegView-" + scenario);
    if (scenario == "registered")
        PlantRegistered();
    else if (scenario == "broken")
        PlantBroken();
    else if (scenario != "empty")
        return 3;
    std::fflush(stdout);
    return velora::regview::Run(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
}
