#include "FaultSweepRows.h"

#include "ComponentLibrary.h"
#include "RegistryContents.h"
#include "TestPrelude.h"
#include "WorkerScratch.h"

#include "velora/VLServices.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace velora::test {
namespace {

// {D1E2F3A4-B5C6-4D7E-8F90-A1B2C3D4E5F6}
constexpr GUID kSweepComponent = {
    0xD1E2F3A4, 0xB5C6, 0x4D7E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
// The identifiers of an object name that the two maps disagree on.
// {00000050-0000-4000-8000-000000000050}
constexpr GUID kMachineId = {0x50, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x50}};
// {00000051-0000-4000-8000-000000000051}
constexpr GUID kUserId = {0x51, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x51}};
constexpr const char* kSweepCategory = "CATEGORY_Sweep";
constexpr const char* kEncoderCategory = "CATEGORY_Encoder";

// The path has no root key in it, so the same text serves under HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER.
std::string ComponentKey(const GUID& component) { return kComponentRoot + GuidText(component); }

// Creates the missing keys along the path first, so callers need not build parents. A null name
// writes the key's default value. Failures are not reported; the value is then simply absent from
// the state.
void SetText(HKEY root, const std::string& path, const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // REG_SZ data includes its terminating null, so "old" is stored as 4 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void SetBinary(HKEY root, const std::string& path, const char* name, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

std::string MachineTree(const SweepPlace&) { return DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"); }

std::string BothTrees(const SweepPlace&) {
    return DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE") + "--- user\n" +
           DumpTree(HKEY_CURRENT_USER, "Software");
}

// For rows whose call starts from the empty state.
void Nothing(const SweepPlace&) {}
// For rows whose call leaves nothing in the process; the empty text means no problem found.
std::string NothingToSettle(const SweepPlace&, bool) { return ""; }

using Export = HRESULT(STDAPICALLTYPE*)();
// A missing export gives E_NOTIMPL, which the callers' comparison with S_OK turns into a plain
// failure.
HRESULT CallExport(HMODULE module, const char* name) {
    // The step through void (*)() is there for the compiler: GCC accepts that type as a neutral
    // one and does not warn about a cast between unlike function types.
    const auto function =
        reinterpret_cast<Export>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return function ? function() : E_NOTIMPL;
}

// Registration.

bool RegisterSweepComponent(const SweepPlace& place) {
    return VLRegisterServer(place.module, kSweepComponent, "Sweep Component", kSweepCategory,
                            nullptr, nullptr) == VLINTRFC_OK;
}
// Drops the result to fit the prepare signature; if the registration fails, the row starts from
// whatever it left.
void PrepareRegistered(const SweepPlace& place) { RegisterSweepComponent(place); }
bool UnregisterSweepComponent(const SweepPlace&) {
    return VLUnregisterServer(kSweepComponent, kSweepCategory, nullptr, nullptr) == VLINTRFC_OK;
}
bool RegisterModule(const SweepPlace& place) {
    return CallExport(place.module, "DllRegisterServer") == S_OK;
}
void PrepareModuleRegistered(const SweepPlace& place) { RegisterModule(place); }
bool UnregisterModule(const SweepPlace& place) {
    return CallExport(place.module, "DllUnregisterServer") == S_OK;
}

// The module registered with only the writers of the mask's bits.
template <int Mask> void RegisteredWriters(const SweepPlace& place) {
    // Everything is registered first and the writers whose bit is clear are then taken out. Mask 5
    // is binary 101, so writers 0 and 2 stay and writer 1 is unregistered.
    RegisterModule(place);
    for (std::size_t writer = 0; writer < std::size(kWriters); ++writer)
        if (!(Mask & (1 << writer)))
            VLUnregisterServer(kWriters[writer].id, kEncoderCategory, nullptr, nullptr);
}

// Each writer in one of three states, a digit of base 3 each: 0 registered,
// 1 unregistered, 2 component key deleted with its category entry left.
template <int Code> void WritersPartlyUnregistered(const SweepPlace&) {
    // The lowest digit belongs to the first writer. Code 5 is 12 in base 3: 5 % 3 = 2 deletes the
    // first writer's key, 5 / 3 = 1 unregisters the second, and the remaining 0 leaves the third
    // registered.
    int code = Code;
    for (const WriterLiteral& writer : kWriters) {
        // State 1 goes through the library, with the category, while state 2 bypasses it and
        // removes the component key alone. RegDeleteKeyA refuses a key that still has subkeys, so
        // state 2 relies on a writer's key having none.
        if (code % 3 == 1)
            VLUnregisterServer(writer.id, kEncoderCategory, nullptr, nullptr);
        else if (code % 3 == 2)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kComponentRoot + writer.guidText).c_str());
        code /= 3;
    }
}

// A row holds plain function pointers, which cannot carry a number along, so each code becomes a
// template argument and gets a function of its own.
template <int... Codes>
std::vector<void (*)(const SweepPlace&)>
UnregistrationPartials(std::integer_sequence<int, Codes...>) {
    // Code 0 is the state before; every other one of the 27 is made.
    std::vector<void (*)(const SweepPlace&)> partials;
    // The sequence counts from 0, so 26 codes 0 to 25 become the states 1 to 26.
    for (void (*partial)(const SweepPlace&) : {&WritersPartlyUnregistered<Codes + 1>...})
        partials.push_back(partial);
    return partials;
}

// Instances.

IUnknown* s_object = nullptr;

// No separator is put between the two parts, so ProgramDirectory has to end in one.
std::string FixtureLibrary() { return ProgramDirectory() + fixture::kWellBehaved; }

// Writes just the File value, the full path of the fixture library, instead of registering the
// component through an export.
void PrepareComponentFile(const SweepPlace&) {
    SetText(HKEY_LOCAL_MACHINE, ComponentKey(fixture::kComponentClass), "File", FixtureLibrary());
}
bool CreateInstance(const SweepPlace&) {
    // Cleared before the call, so that SettleInstance judges this call's output and not a pointer
    // from an earlier run.
    s_object = nullptr;
    return VLCreateInstance(fixture::kComponentClass, nullptr, 0, IID_IUnknown,
                            reinterpret_cast<void**>(&s_object)) == VLINTRFC_OK;
}
// A success hands out an object and lists the library, which the next pass
// after its release frees; a failure leaves nothing loaded.
std::string SettleInstance(const SweepPlace&, bool succeeded) {
    std::string problem;
    // Catches both mismatches: a success without an object, and a failure that still handed one
    // out.
    if (succeeded != (s_object != nullptr))
        problem = "the object receiver does not match the result";
    // Released whatever the result, so that an object from a failed call cannot keep the library
    // in use for the rows that follow.
    if (s_object)
        s_object->Release();
    s_object = nullptr;
    if (succeeded)
        VLFreeUnusedLibraries();
    // GetModuleHandleA takes no reference, so the check itself neither holds the library nor needs
    // a matching free.
    if (GetModuleHandleA(fixture::kWellBehaved))
        problem += " the library stayed loaded";
    return problem;
}

// Profile files.

std::string ProfileFile(const SweepPlace& place) { return place.folder + "sweep.ini"; }

void PrepareProfile(const SweepPlace& place) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the call starts. Binary mode keeps the line endings as written. Key O and section T
    // are bystanders that show whether an edit of K or S reached further.
    std::ofstream(ProfileFile(place), std::ios::binary)
        << "[S]\r\nK=old\r\nO=other\r\n[T]\r\nX=1\r\n";
}
// A missing file gives a text of its own, so that a deleted file and an empty one compare as
// different states.
std::string FileContents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string ProfileState(const SweepPlace& place) { return FileContents(ProfileFile(place)); }
// K already holds "old", so this replaces a value and adds neither a key nor a section.
bool WriteProfileValue(const SweepPlace& place) {
    return VLSetIniFileStringValueData(ProfileFile(place).c_str(), "S", "K", "new") == VLINTRFC_OK;
}
bool DeleteProfileKey(const SweepPlace& place) {
    return VLDeleteIniFileKeyName(ProfileFile(place).c_str(), "S", "K") == VLINTRFC_OK;
}
bool DeleteProfileSection(const SweepPlace& place) {
    return VLDeleteIniFileSectionName(ProfileFile(place).c_str(), "S") == VLINTRFC_OK;
}

// Timing: the log's entries of the sweep's own text.

constexpr const char* kTimingText = "FaultSweepEntry";

// A missing log gives no lines. In binary mode a line keeps its carriage return, so
// PrepareTimingLog restores the ending by adding just the line feed.
std::vector<std::string> LogLines() {
    std::ifstream in(kTimingLogFile, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
bool IsSweepEntry(const std::string& line) { return line.find(kTimingText) != std::string::npos; }

// Others in the session may write to the same log, so the sweep's own lines are taken out and the
// rest is written back.
void PrepareTimingLog(const SweepPlace&) {
    std::vector<std::string> lines = LogLines();
    // With no entry of the sweep there is nothing to rewrite, and a log that does not exist is not
    // created.
    if (std::none_of(lines.begin(), lines.end(), IsSweepEntry))
        return;
    lines.erase(std::remove_if(lines.begin(), lines.end(), IsSweepEntry), lines.end());
    std::ofstream out(kTimingLogFile, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
        out << line << "\n";
}
// Counts the sweep's entries and not the file's text, so entries of others do not change the
// state. A missing log reads as "entries: 0".
std::string TimingState(const SweepPlace&) {
    const std::vector<std::string> lines = LogLines();
    return "entries: " + std::to_string(std::count_if(lines.begin(), lines.end(), IsSweepEntry));
}
// The same frequency and start go to both calls, so their order matters. If the first returns 0,
// the second, which carries the entry's text, is not made.
bool MeasureAndLog(const SweepPlace&) {
    LARGE_INTEGER frequency, start;
    return VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr) != 0 &&
           VLMeasureTiming(0, &frequency, &start, nullptr, nullptr, kTimingText) != 0;
}

// Shared memory.

CVLGlobalMemObj* s_block = nullptr;
// Set by CreateBlock and read by SettleBlock, which demands a code other than 0 after a failure.
unsigned long s_blockError = 0;
void* s_view = nullptr;

// The process identifier keeps a test and its child process from opening each other's block.
std::string BlockName() { return "FaultSweepBlock-" + std::to_string(GetCurrentProcessId()); }

bool CreateBlock(const SweepPlace&) {
    // Static so that the block outlives this function until SettleBlock destroys it. The one
    // object serves each run, so a success has to be settled before the next Create.
    static CVLGlobalMemObj block;
    s_block = &block;
    s_blockError = 0;
    s_view = block.Create(4096, BlockName().c_str(), nullptr, &s_blockError);
    return s_view != nullptr;
}
// A success gives a usable block that Destroy releases; a failure gives its
// code and leaves no mapping of the name.
std::string SettleBlock(const SweepPlace&, bool succeeded) {
    std::string problem;
    if (succeeded) {
        // Writes the last of the 4096 requested bytes to show that the view reaches that far;
        // volatile keeps the compiler from dropping a write that nobody reads.
        static_cast<volatile char*>(s_view)[4095] = 1;
        if (s_block->Destroy(nullptr) != 1)
            problem = "the block could not be destroyed";
    } else if (s_blockError == 0) {
        problem = "a failure without its code";
    }
    // Asked after Destroy, so that a leak is found on the success path too. A mapping's name lives
    // as long as something holds the mapping, so a successful open means a handle or view remains.
    if (HANDLE left = OpenFileMappingA(FILE_MAP_READ, FALSE, BlockName().c_str())) {
        // The probe's own handle would otherwise keep the name alive into the next run.
        CloseHandle(left);
        problem += " a mapping of the name is left";
    }
    return problem;
}

// Registry primitives.

void PrepareRegistryTree(const SweepPlace&) {
    // V is the value that the delete row removes, W and Other are bystanders, and Child gives the
    // key deletion a nested key to go through before its parents.
    SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\Key", "V", "old");
    SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\Key", "W", "kept");
    SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\Key\\Child", "C", "child");
    SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\Other", "O", "other");
}
// Neither New nor Key exists in the prepared tree, so the call has keys to make before it can set
// the value, and a fault can fall in between.
bool SetRegistryText(const SweepPlace&) {
    return VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\New\\Key", "V",
                                        "text") == VLINTRFC_OK;
}
bool AddRegistryKey(const SweepPlace&) {
    return VLAddRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\Added\\Deeper") == VLINTRFC_OK;
}
bool DeleteRegistryValue(const SweepPlace&) {
    return VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep\\Key", "V") ==
           VLINTRFC_OK;
}
// Names the top of the prepared tree, so success means that Key, Child and Other are gone with it.
bool DeleteRegistryKey(const SweepPlace&) {
    return VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sweep") == VLINTRFC_OK;
}
void PrepareCopySource(const SweepPlace&) {
    // Three values and a subkey make the copy take several steps. The target already holds a value
    // that is not in the source, which shows whether the copy leaves existing entries alone.
    for (const char* name : {"a", "b", "c"})
        SetText(HKEY_CURRENT_USER, "Software\\Source", name, name);
    SetText(HKEY_CURRENT_USER, "Software\\Source\\Sub", "d", "d");
    SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Target", "kept", "kept");
}
bool CopyRegistryKey(const SweepPlace&) {
    return VLCopyRegistryKey(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "Software\\Source",
                             "SOFTWARE\\Target") == VLINTRFC_OK;
}

// Property values.

void PrepareComponentKey(const SweepPlace&) {
    SetText(HKEY_LOCAL_MACHINE, ComponentKey(kSweepComponent), nullptr, "Sweep Component");
}
// The bytes are a DWORD in little-endian order, here 7.
bool SaveComponentProperty(const SweepPlace&) {
    unsigned char value[4] = {7, 0, 0, 0};
    return VLSaveComponentPropertyValue(kSweepComponent, "Property", VLVALUETYPE_DWORD, value,
                                        sizeof value) == VLINTRFC_OK;
}
// Borrows kMachineId as the object's identifier; no map has to name it, as the row prepares just
// the component key. The client is zero-initialized.
bool SaveObjectProperty(const SweepPlace&) {
    tagVLCLIENTID client{};
    unsigned char value[4] = {9, 0, 0, 0};
    return VLSaveObjectPropertyValue(kSweepComponent, kMachineId, client, 1, "Setting",
                                     VLVALUETYPE_DWORD, value, sizeof value) == VLINTRFC_OK;
}

// Object identifiers: the machine map names G50 for the object, the user map
// G51, and the user's settings lie under G51; reconciliation moves them onto
// G50 and removes the user mapping.

std::string ObjectIdMap(const GUID& component) {
    return ComponentKey(component) + "\\Object ID Map";
}
// Like ComponentKey, gives no root; the rows here use it under HKEY_CURRENT_USER. Each object
// identifier has its own branch, so moving settings means writing under one and deleting the
// other.
std::string UserSettings(const GUID& object) {
    return ComponentKey(kSweepComponent) + "\\Object\\" + GuidText(object) +
           "\\User Settings\\Default Client";
}

void PrepareMachineMapping(const SweepPlace&) {
    SetText(HKEY_LOCAL_MACHINE, ComponentKey(kSweepComponent), nullptr, "Sweep Component");
    SetBinary(HKEY_LOCAL_MACHINE, ObjectIdMap(kSweepComponent), "Name", &kMachineId,
              sizeof kMachineId);
}
void MapUserIdentifier() {
    SetBinary(HKEY_CURRENT_USER, ObjectIdMap(kSweepComponent), "Name", &kUserId, sizeof kUserId);
}
// Three values, so that a move can be interrupted with some of them done. Each value's text is its
// own name, which lets a mixed-up copy show.
void SaveUserSettings(const GUID& object) {
    for (const char* name : {"a", "b", "c"})
        SetText(HKEY_CURRENT_USER, UserSettings(object), name, name);
}
// Builds on the machine mapping, so this state differs from that of the mapped row just by the
// user's entries.
void PrepareDisagreeingMaps(const SweepPlace& place) {
    PrepareMachineMapping(place);
    MapUserIdentifier();
    SaveUserSettings(kUserId);
}
// From the prepared state: every setting moved onto G50, the user mapping
// not yet deleted.
void SettingsMovedUserMappingLeft(const SweepPlace&) {
    // RegDeleteTreeA takes the G51 branch with its subkeys, while the Object key above it stays,
    // as it now holds G50. The user map is left alone and still names G51.
    SaveUserSettings(kMachineId);
    RegDeleteTreeA(HKEY_CURRENT_USER,
                   (ComponentKey(kSweepComponent) + "\\Object\\" + GuidText(kUserId)).c_str());
}

// What is wrong with the identifier that the last successful call gave, or
// "": read by the rows' settle, after the call.
std::string s_answerProblem;

std::string SettleAnswer(const SweepPlace&, bool) {
    std::string problem;
    // The swap also empties the static, so a problem is reported once and does not carry over to
    // the next run.
    problem.swap(s_answerProblem);
    return problem;
}

// A wrong identifier still counts as success, since the return value tells what the export
// reported; the wrong answer goes to SettleAnswer by way of s_answerProblem.
bool LookUpMappedName(const SweepPlace&) {
    GUID id{};
    if (VLGenerateObjectID(kSweepComponent, "Name", &id, 0) != VLINTRFC_OK)
        return false;
    if (!IsEqualGUID(id, kMachineId))
        s_answerProblem = "an identifier other than the mapped one: " + GuidText(id);
    return true;
}

// The machine identifier wins. A call that could not read the machine map
// answers from the user map, with the user's identifier, and then writes
// nothing.
bool ReconcileObjectId(const SweepPlace& place) {
    // Taken before the call, as the comparison afterwards is what shows whether the call wrote
    // anything.
    const std::string before = BothTrees(place);
    GUID id{};
    if (VLGenerateObjectID(kSweepComponent, "Name", &id, 0) != VLINTRFC_OK)
        return false;
    // The user's identifier is accepted with both trees unchanged, and the machine's identifier
    // passes here in either case; what it left behind is left to the row's state text. A failed
    // call returned above and sets no problem.
    if (IsEqualGUID(id, kUserId) && BothTrees(place) != before)
        s_answerProblem = "the user identifier given by a call that wrote";
    else if (!IsEqualGUID(id, kMachineId) && !IsEqualGUID(id, kUserId))
        s_answerProblem = "an identifier that neither map gives: " + GuidText(id);
    return true;
}

} // namespace

// The fields are given by position, so the unregister row spells out SuccessLeaves::Complete just
// to reach repeatMayFail after it. Masks 1 to 6 stand for some but not all of three writers
// registered; none and all are the states before and after.
const std::vector<SweepRow>& RegistrationRows() {
    static const std::vector<SweepRow> rows = {
        {"VLRegisterServer",
         Nothing,
         RegisterSweepComponent,
         NothingToSettle,
         MachineTree,
         {},
         true},
        {"VLUnregisterServer",
         PrepareRegistered,
         UnregisterSweepComponent,
         NothingToSettle,
         MachineTree,
         {},
         true,
         SuccessLeaves::Complete,
         true},
        {"DllRegisterServer",
         Nothing,
         RegisterModule,
         NothingToSettle,
         MachineTree,
         {&RegisteredWriters<1>, &RegisteredWriters<2>, &RegisteredWriters<3>,
          &RegisteredWriters<4>, &RegisteredWriters<5>, &RegisteredWriters<6>}},
        {"DllUnregisterServer", PrepareModuleRegistered, UnregisterModule, NothingToSettle,
         MachineTree, UnregistrationPartials(std::make_integer_sequence<int, 26>())},
    };
    return rows;
}

// The registry is compared to show that the call leaves it alone; the object and the library are
// judged by SettleInstance.
const std::vector<SweepRow>& InstanceRows() {
    static const std::vector<SweepRow> rows = {
        {"VLCreateInstance", PrepareComponentFile, CreateInstance, SettleInstance, MachineTree, {}},
    };
    return rows;
}

// None of these rows is stepwise or has partials, so a failure has to leave the file as it was or
// fully edited.
const std::vector<SweepRow>& ProfileFileRows() {
    static const std::vector<SweepRow> rows = {
        {"VLSetIniFileStringValueData",
         PrepareProfile,
         WriteProfileValue,
         NothingToSettle,
         ProfileState,
         {}},
        {"VLDeleteIniFileKeyName",
         PrepareProfile,
         DeleteProfileKey,
         NothingToSettle,
         ProfileState,
         {}},
        {"VLDeleteIniFileSectionName",
         PrepareProfile,
         DeleteProfileSection,
         NothingToSettle,
         ProfileState,
         {}},
    };
    return rows;
}

// A log entry that cannot be written goes unnoticed, as the header says.
const std::vector<SweepRow>& TimingRows() {
    // The false just fills the stepwise field so that the success field can be given. A success
    // may thus leave 0 entries or 1.
    static const std::vector<SweepRow> rows = {
        {"VLMeasureTiming",
         PrepareTimingLog,
         MeasureAndLog,
         NothingToSettle,
         TimingState,
         {},
         false,
         SuccessLeaves::CompleteOrUnchanged},
    };
    return rows;
}

// The block leaves no trace in the state text, so SettleBlock carries the real check and the tree
// shows that the registry stayed as it was.
const std::vector<SweepRow>& SharedMemoryRows() {
    static const std::vector<SweepRow> rows = {
        {"CVLGlobalMemObj_Create", Nothing, CreateBlock, SettleBlock, MachineTree, {}},
    };
    return rows;
}

// Deleting a single value has no halfway state, so that row is not stepwise, unlike the others,
// which touch several keys or values. The copy compares both trees because its source and target
// lie under different roots.
const std::vector<SweepRow>& RegistryPrimitiveRows() {
    static const std::vector<SweepRow> rows = {
        {"VLSetRegistryStringValueData",
         PrepareRegistryTree,
         SetRegistryText,
         NothingToSettle,
         MachineTree,
         {},
         true},
        {"VLAddRegistryKey",
         PrepareRegistryTree,
         AddRegistryKey,
         NothingToSettle,
         MachineTree,
         {},
         true},
        {"VLDeleteRegistryValueName",
         PrepareRegistryTree,
         DeleteRegistryValue,
         NothingToSettle,
         MachineTree,
         {}},
        {"VLDeleteRegistryKey",
         PrepareRegistryTree,
         DeleteRegistryKey,
         NothingToSettle,
         MachineTree,
         {},
         true},
        {"VLCopyRegistryKey",
         PrepareCopySource,
         CopyRegistryKey,
         NothingToSettle,
         BothTrees,
         {},
         true},
    };
    return rows;
}

// Both roots are compared, so a value written under the wrong one shows as well.
const std::vector<SweepRow>& PropertyRows() {
    static const std::vector<SweepRow> rows = {
        {"VLSaveComponentPropertyValue",
         PrepareComponentKey,
         SaveComponentProperty,
         NothingToSettle,
         BothTrees,
         {},
         true},
        {"VLSaveObjectPropertyValue",
         PrepareComponentKey,
         SaveObjectProperty,
         NothingToSettle,
         BothTrees,
         {},
         true},
    };
    return rows;
}

const std::vector<SweepRow>& ObjectIdRows() {
    static const std::vector<SweepRow> rows = {
        {"VLGenerateObjectID_Mapped",
         PrepareMachineMapping,
         LookUpMappedName,
         SettleAnswer,
         BothTrees,
         {}},
        {"VLGenerateObjectID_Reconciliation",
         PrepareDisagreeingMaps,
         ReconcileObjectId,
         SettleAnswer,
         BothTrees,
         {&SettingsMovedUserMappingLeft},
         true,
         SuccessLeaves::CompletedByRepeat},
    };
    return rows;
}

const SweepRow* FindSweepRow(const std::string& name) {
    using Family = const std::vector<SweepRow>& (*)();
    // Walks the table functions, so a table is built when the search first reaches it. The first
    // match wins, so names have to be unique across the families. The pointer leads into a static
    // vector that is not changed after it is built, so it stays valid.
    for (const Family family :
         {&RegistrationRows, &InstanceRows, &ProfileFileRows, &TimingRows, &SharedMemoryRows,
          &RegistryPrimitiveRows, &PropertyRows, &ObjectIdRows})
        for (const SweepRow& row : family())
            if (name == row.name)
                return &row;
    return nullptr;
}

} // namespace velora::test
