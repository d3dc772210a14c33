// Benchmark of the component services against the platform: each exported
// registry-backed function beside the minimal raw Win32 sequence that gives
// the same result, component enumeration beside Media Foundation's transform
// enumeration, and the committed memory over many calls.
//
// Usage: VLBench.exe [--only PATTERN]... [CSV file]   (default: VLBench.csv; --help: usage)
// With --only, only the rows whose names contain one of the patterns are run
// (names as the Targets list gives them; of a row without a target, as the
// CSV file does).
// A missed target is measured again, at most three times in all, and judged
// by its lowest ratio, every measurement's shown. Exits 0 when every target
// was met or accepted (bench/AcceptedTargets.h), 1 when one was neither, 2
// when the benchmark could not be set up.
#include "BenchSupport.h"
#include "ComponentLibrary.h"
#include "GuidText.h"
#include "LoadedLibraryList.h"
#include "Owner.h"
#include "ProgramArguments.h"
#include "RegistryLayout.h"

#include "AcceptedTargets.h"
#include "velora/VLServices.h"

#include <mfapi.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace velora::bench;

namespace {

// With kCallsPerRound this gives 15 x 200 = 3000 timed calls a side for a single-call row. The
// cold reads in BenchCachedReads take the same product as the size of their key ranges, so raising
// either constant also raises the number of components registered there.
constexpr int kRounds = 15;
constexpr int kCallsPerRound = 200;
// Shared by the two memory runs. At one free pass per kFreeEvery = 1000 creations it gives 100
// passes, and over the 5000 components of the cached-read run it gives 20 full sweeps.
constexpr unsigned long kMemoryCalls = 100000;
// A free pass of one library waits 100 ms: fewer of them.
constexpr int kFreeRounds = 9;
// 9 x 10 = 90 timed passes a side. At 100 ms of waiting for a pass that is about 9 seconds of
// waiting for one measurement, and Measure may take up to three.
constexpr int kFreesPerRound = 10;
constexpr unsigned long kFreeEvery = 1000; // creations per free pass in the memory run
// The largest ratio of our median to the platform's that still meets the target: against 100.0 us
// for the raw sequence, the exported function may take up to 105.0 us.
constexpr double kSingleCallTarget = 1.05;
constexpr double kEnumerationTarget = 0.35;
// A locked write against the same work under the same mutex by hand.
constexpr double kLockedWriteTarget = 1.00;
// Sizes the cached enumeration and also feeds the arithmetic of BenchFloors, 1000 + 2 waits
// against 4 x 1000 + 3 calls. The row name in BenchCachedReads spells the 1000 out as text, so it
// has to be edited along with this value.
constexpr unsigned long kCachedComponents = 1000;
// A row that shows a target's floor, in the CSV file.
const char* const kFloorUnit = "us per call (floor row)";

const char* const kCategory = "CATEGORY_Bench";
const char* const kFriendlyName = "Bench Component";
const char* const kValuePath = "SOFTWARE\\VeloraBench\\Values";

// For set-up and for conditions without which a figure would mean nothing. It ends the process
// with exit code 2, so the code after a call may rely on the condition. It belongs in preparations
// and between measurements, not in the timed calls.
void Check(bool ok, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::exit(2);
}

// Distinct indexes give distinct GUIDs, and the same index gives the same GUID again, so functions
// recompute a component instead of passing it around. Only Data1 changes: index 0 is the base
// itself and index 9999 (0x270f) gives 0x7e1a270f.
GUID ComponentNumber(unsigned long index) {
    GUID guid = {0x7e1a0000, 0x5b2c, 0x4d6e, {0x9f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76}};
    guid.Data1 += index;
    return guid;
}

// The platform's way to the component key path: braced GUID text appended
// to the component root.
std::string RawComponentPath(const GUID& component) {
    // The GUID text is joined on without a separator, here and in RawEntryPath's "Category" part,
    // so the root constant has to end in a backslash.
    return std::string(velora::layout::kComponentRoot) + velora::GuidText(component);
}

// The least the platform needs to write a value: create, set, close.
void RawSetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data,
                 DWORD size) {
    HKEY key;
    // Creating opens the key when it exists and makes missing parent keys when it does not. That
    // is why set-up code can write to a deep path, such as a category entry, without building its
    // parents first. A failure returns silently, as this is the body of timed calls.
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // A null name writes the key's default value, which is where the friendly names are kept. For
    // REG_SZ the size must count the terminating null, which RawSetString adds.
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// The least the platform needs to read a value: open, query, close.
void RawGetValue(HKEY root, const char* path, const char* name, void* buffer, DWORD capacity) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // RegQueryValueExA takes the size as capacity and overwrites it with the length of the data,
    // so it works on a copy. The result and the type are dropped: callers time the read and do not
    // look at how it ended.
    DWORD size = capacity;
    RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
}

void RawSetString(const char* path, const char* name, const char* text) {
    // The length includes the terminating null, as the registry expects for REG_SZ: "Value" has 5
    // characters and is stored as 6 bytes.
    RawSetValue(HKEY_LOCAL_MACHINE, path, name, REG_SZ, text,
                static_cast<DWORD>(std::strlen(text) + 1));
}

void RawGetString(const char* path, const char* name, char* buffer, DWORD capacity) {
    // Nothing here checks the value's type, so despite its name this also serves the row that
    // reads the DWORD "Property" and compares it with VLRetrieveComponentPropertyValue.
    RawGetValue(HKEY_LOCAL_MACHINE, path, name, buffer, capacity);
}

// The component's entry in the category, as the registration writes it.
std::string RawEntryPath(const GUID& component, const char* category) {
    // This has to lie below the key that RawCategoryPath names for kCategory, although the two
    // build the folder part separately. BenchFloors writes an entry through this path and then
    // opens the category through the other, and its Check fails if they differ.
    return std::string(velora::layout::kComponentRoot) + "Category\\" + category + "\\" +
           velora::GuidText(component);
}

void RawRegister(const GUID& component, const char* name, const char* category) {
    char file[MAX_PATH];
    // A null module gives the path of the running program, which is stored as the component's
    // "File". Only the registry work is compared, so it need not be a component library.
    GetModuleFileNameA(nullptr, file, sizeof file);
    const std::string path = RawComponentPath(component);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The name and "File" share one open key, so the least sequence is seven registry calls:
    // create, set, set, close for the component key, then create, set, close for the category
    // entry through RawSetString.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>(std::strlen(name) + 1));
    RegSetValueExA(key, "File", 0, REG_SZ, reinterpret_cast<const BYTE*>(file),
                   static_cast<DWORD>(std::strlen(file) + 1));
    RegCloseKey(key);
    RawSetString(RawEntryPath(component, category).c_str(), nullptr, name);
}

void RawUnregister(const GUID& component, const char* category) {
    // RegDeleteKeyA removes a key with its values but refuses one that has subkeys.
    // RawUnregisterTrees is the counterpart that also takes subkeys along, and the two have rows
    // of their own.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, RawComponentPath(component).c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, RawEntryPath(component, category).c_str());
}

// A force-new call's work by hand on the map: both maps read, a new GUID
// made and written into the machine map.
void RawForceNew(const std::string& mapPath) {
    char buffer[64];
    HKEY key;
    RawGetValue(HKEY_LOCAL_MACHINE, mapPath.c_str(), "Renewed", buffer, sizeof buffer);
    // Only whether the user map exists matters here, so the key is opened and closed without
    // reading a value.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, mapPath.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS)
        RegCloseKey(key);
    GUID id;
    CoCreateGuid(&id);
    // The value name is fixed, so repeating the call replaces one value and the map does not grow
    // with the number of calls. Later rounds thus work on a map of the same size as the first.
    RawSetValue(HKEY_LOCAL_MACHINE, mapPath.c_str(), "Renewed", REG_BINARY, &id, sizeof id);
}

// The same keys deleted as trees, as a program that removes a registration
// with whatever it holds does it.
void RawUnregisterTrees(const GUID& component, const char* category) {
    // Given a subkey name, RegDeleteTreeA removes that key itself as well as its values and
    // everything below it, so one call per key is enough.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, RawComponentPath(component).c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, RawEntryPath(component, category).c_str());
}

void CountOurs() {
    unsigned long count = 0;
    // A null array asks for the number alone, which comes back through `count`. BenchEnumeration
    // times this same function again with growing categories.
    VLEnumComponents(kCategory, nullptr, &count);
}

// The category key of the benchmark's components.
const std::string& RawCategoryPath() {
    // Built on the first call and kept, so CountRaw's timed calls pay for the registry work and
    // not for joining strings.
    static const std::string path = std::string(velora::layout::kComponentRoot) +
                                    std::string(velora::layout::kCategoryFolder) + kCategory;
    return path;
}

// The least the platform needs for the number of a key's subkeys.
void CountRaw() {
    const std::string& path = RawCategoryPath();
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD subKeys = 0;
    // Only the subkey count is requested. The remaining out parameters are optional and stay null,
    // which keeps this to a single query whatever the number of subkeys.
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
}

// {2A3B4C5D-6E7F-4809-9A1B-2C3D4E5F6071}
constexpr GUID kObject = {
    0x2A3B4C5D, 0x6E7F, 0x4809, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};

const tagVLCLIENTID& Client() {
    // settingsPath in SingleCalls ends in the same "Bench Client" text for the sequence by hand,
    // so the name has to be changed in both places.
    static const tagVLCLIENTID client = {"Bench Client"};
    return client;
}

unsigned char* Dword() {
    // Four bytes, the size of a REG_DWORD. The rows pass the size 4 beside the pointer, so the
    // array must not become shorter. Being static, it stays valid for lambdas that run after the
    // table was built.
    static unsigned char bytes[4] = {1, 2, 3, 4};
    return bytes;
}

// A scratch profile file of this run in the temporary folder.
const std::string& IniFile() {
    static const std::string file = [] {
        char directory[MAX_PATH];
        // GetTempPathA returns the folder with its closing backslash, so the file name is appended
        // directly. The process number keeps two runs at the same time apart: process 1234 uses
        // VLBench-1234.ini. Each group that writes the file deletes it when it is done.
        GetTempPathA(MAX_PATH, directory);
        return std::string(directory) + "VLBench-" + std::to_string(GetCurrentProcessId()) + ".ini";
    }();
    return file;
}

// One line of a result table. Setting `floor` turns it into a floor row, for which BenchRows
// measures once, judges nothing and leaves `against` unused, so that may be null. Otherwise
// `against` must name the sequence that `platform` runs.
struct SingleCall {
    const char* name;
    const char* against; // the platform's sequence
    Side ours;
    Side platform;
    // Of a floor row, which has no target: what its ratio means for the
    // target that it bounds.
    std::function<std::string(double ratio)> floor = nullptr;
};

// Each wanted row measured over interleaved rounds against its platform
// sequence, printed with its name in a column of `width`, and recorded: a
// row with a target judged against `target` and measured again while it
// misses it, a floor row measured once and shown with what it means.
void BenchRows(const Clock& clock, Report& report, const std::vector<SingleCall>& rows,
               double target, int width) {
    for (const SingleCall& row : rows) {
        // BenchLockedWrites and BenchFloors pass their full tables once one of their rows is
        // wanted, so the filter is needed here even though BenchSingleCalls has already dropped
        // its unwanted rows.
        if (!report.Wants(row.name))
            continue;
        const auto compare = [&] {
            // Kept as a callable because Measure may run it again when the target is missed. A
            // floor row calls it exactly once and leaves `ratios` empty, which is fine since Floor
            // takes the single ratio instead.
            return Compare(clock, row.ours, row.platform, kRounds, kCallsPerRound);
        };
        const Measured measured =
            row.floor ? Measured{compare(), {}} : Measure(row.name, target, compare);
        const Comparison& result = measured.best;
        // The star takes the column width from the argument before the name, so `width` has to
        // agree with the number in the heading that the caller printed.
        std::printf("  %-*s %9.1f %9.1f %7.3f\n", width, row.name, result.ours, result.platform,
                    result.Ratio());
        report.Row(row.name, 1, result.ours, result.platform,
                   row.floor ? kFloorUnit : "us per call");
        if (row.floor)
            report.Floor(row.name, result.Ratio(), row.floor(result.Ratio()));
        else
            report.Target(row.name, row.against, measured.ratios, target);
    }
}

// Builds the table without touching the registry, so the caller can filter it by name before it
// makes any scratch keys. The locals that the rows use are static because the lambdas run after
// this function has returned; `buffer` can be shared because the rows run one after another.
std::vector<SingleCall> SingleCalls() {
    static char buffer[512];
    static const GUID component = ComponentNumber(0);
    static const std::string componentPath = RawComponentPath(component);
    static const std::string copyTarget = std::string(kValuePath) + " Copy";
    static const std::string deletedKey = std::string(kValuePath) + "\\Deleted";
    // The per-user settings key as the sequence by hand opens it: component, "Object", the
    // object's GUID text, "User Settings" and the client's name. Keeping it static keeps the
    // joining of these parts out of the timed calls.
    static const std::string settingsPath =
        componentPath + "\\Object\\" + velora::GuidText(kObject) + "\\User Settings\\Bench Client";
    static const std::string mapPath = componentPath + "\\Object ID Map";
    // Not static, so the lambdas that need it capture it by value. Capturing it by reference would
    // leave them with a dead local once the table is returned.
    const HINSTANCE module = GetModuleHandleA(nullptr);

    // The three plant functions are untimed preparations for the deleting rows. A delete leaves
    // nothing for the next call to delete, so what it removes must be put back before it is timed
    // again, and both sides use the same preparation to start alike.
    const auto plantValue = [] { RawSetString(kValuePath, "Deleted", "x"); };
    const auto plantKey = [] { RawSetString(deletedKey.c_str(), "Value", "x"); };
    const auto plantComponent = [module] {
        VLRegisterServer(module, component, kFriendlyName, kCategory, nullptr, nullptr);
    };
    // Each entry gives name, platform sequence, our side, platform side; a null first member of a
    // side means that no preparation is needed. The names are what --only is matched against and
    // what Measure and Report receive, so renaming a row changes how it is selected and recorded.
    return {
        {"VLGetRegistryStringValueData",
         "RegOpenKeyExA, RegQueryValueExA, RegCloseKey",
         {nullptr,
          [] {
              VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValuePath, "Text", buffer,
                                           sizeof buffer, nullptr);
          }},
         {nullptr, [] { RawGetString(kValuePath, "Text", buffer, sizeof buffer); }}},
        {"VLSetRegistryStringValueData",
         "RegCreateKeyExA, RegSetValueExA, RegCloseKey",
         {nullptr,
          [] { VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValuePath, "Text", "Value"); }},
         {nullptr, [] { RawSetString(kValuePath, "Text", "Value"); }}},
        {"VLAddRegistryKey",
         "RegCreateKeyExA, RegCloseKey",
         {nullptr, [] { VLAddRegistryKey(HKEY_LOCAL_MACHINE, kValuePath); }},
         {nullptr,
          [] {
              HKEY key;
              // The set-up has already written "Text" below this key, so the call opens an
              // existing key rather than creating one.
              if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kValuePath, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr) == ERROR_SUCCESS)
                  RegCloseKey(key);
          }}},
        {"VLDeleteRegistryValueName",
         "RegOpenKeyExA, RegDeleteValueA, RegCloseKey",
         {plantValue, [] { VLDeleteRegistryValueName(HKEY_LOCAL_MACHINE, kValuePath, "Deleted"); }},
         {plantValue,
          [] {
              HKEY key;
              // KEY_SET_VALUE is the right that RegDeleteValueA needs, so the sequence by hand
              // asks for nothing beyond it.
              if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kValuePath, 0, KEY_SET_VALUE, &key) !=
                  ERROR_SUCCESS)
                  return;
              RegDeleteValueA(key, "Deleted");
              RegCloseKey(key);
          }}},
        {"VLDeleteRegistryKey (a key with one value)",
         "RegDeleteKeyA",
         {plantKey, [] { VLDeleteRegistryKey(HKEY_LOCAL_MACHINE, deletedKey.c_str()); }},
         {plantKey, [] { RegDeleteKeyA(HKEY_LOCAL_MACHINE, deletedKey.c_str()); }}},
        {"VLCopyRegistryKey (a key with two values)",
         "RegOpenKeyExA, RegCreateKeyExA, RegCopyTreeA, two RegCloseKey",
         {nullptr,
          [] {
              VLCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE, componentPath.c_str(),
                                copyTarget.c_str());
          }},
         {nullptr,
          [] {
              HKEY source;
              HKEY target;
              if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, componentPath.c_str(), 0, KEY_READ, &source) !=
                  ERROR_SUCCESS)
                  return;
              if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, copyTarget.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &target, nullptr) == ERROR_SUCCESS) {
                  // A null subkey copies the whole source key, values and subkeys, into the
                  // target. Both handles are needed at once, so the target is closed inside the
                  // branch that opened it and the source after it in either case.
                  RegCopyTreeA(source, nullptr, target);
                  RegCloseKey(target);
              }
              RegCloseKey(source);
          }}},
        {"VLRegisterServer (with a category)",
         "the component key created with its name and \"File\", the category entry with its name",
         {nullptr,
          [module] {
              VLRegisterServer(module, component, kFriendlyName, kCategory, nullptr, nullptr);
          }},
         {nullptr, [] { RawRegister(component, kFriendlyName, kCategory); }}},
        {"VLUnregisterServer (with a category)",
         "two RegDeleteKeyA",
         {plantComponent, [] { VLUnregisterServer(component, kCategory, nullptr, nullptr); }},
         {plantComponent, [] { RawUnregister(component, kCategory); }}},
        {"VLUnregisterServer (with a category) against the same tree deletions by hand",
         "RegDeleteTreeA of the component key, then of the category entry",
         {plantComponent, [] { VLUnregisterServer(component, kCategory, nullptr, nullptr); }},
         {plantComponent, [] { RawUnregisterTrees(component, kCategory); }}},
        {"VLGetComponentFriendlyName",
         "RegOpenKeyExA, RegQueryValueExA, RegCloseKey",
         {nullptr, [] { VLGetComponentFriendlyName(component, buffer, sizeof buffer, nullptr); }},
         {nullptr,
          [] {
              // Built inside the timed call, so that the sequence by hand starts from the GUID
              // just as the service does. Rows that use componentPath have the path ready
              // beforehand.
              const std::string path = RawComponentPath(component);
              RawGetString(path.c_str(), nullptr, buffer, sizeof buffer);
          }}},
        {"VLEnumComponents (count only)",
         "RegOpenKeyExA, RegQueryInfoKeyA, RegCloseKey",
         {nullptr, CountOurs},
         {nullptr, CountRaw}},
        {"VLSaveComponentPropertyValue",
         "RegCreateKeyExA, RegSetValueExA, RegCloseKey",
         {nullptr,
          [] {
              VLSaveComponentPropertyValue(component, "Property", VLVALUETYPE_DWORD, Dword(), 4);
          }},
         {nullptr,
          [] {
              RawSetValue(HKEY_LOCAL_MACHINE, componentPath.c_str(), "Property", REG_DWORD, Dword(),
                          4);
          }}},
        {"VLRetrieveComponentPropertyValue",
         "RegOpenKeyExA, RegQueryValueExA, RegCloseKey",
         {nullptr,
          [] {
              tagVLVALUETYPE type;
              unsigned long size = 0;
              VLRetrieveComponentPropertyValue(component, "Property", &type,
                                               reinterpret_cast<unsigned char*>(buffer),
                                               sizeof buffer, &size);
          }},
         {nullptr, [] { RawGetString(componentPath.c_str(), "Property", buffer, sizeof buffer); }}},
        {"VLSaveObjectPropertyValue (per user)",
         "RegCreateKeyExA, RegSetValueExA, RegCloseKey below HKEY_CURRENT_USER",
         {nullptr,
          [] {
              VLSaveObjectPropertyValue(component, kObject, Client(), 1, "Setting",
                                        VLVALUETYPE_DWORD, Dword(), 4);
          }},
         {nullptr,
          [] {
              RawSetValue(HKEY_CURRENT_USER, settingsPath.c_str(), "Setting", REG_DWORD, Dword(),
                          4);
          }}},
        {"VLRetrieveObjectPropertyValue (per user)",
         "RegOpenKeyExA, RegQueryValueExA, RegCloseKey below HKEY_CURRENT_USER",
         {nullptr,
          [] {
              tagVLVALUETYPE type;
              unsigned long size = 0;
              VLRetrieveObjectPropertyValue(component, kObject, Client(), 1, 0, "Setting", &type,
                                            reinterpret_cast<unsigned char*>(buffer), sizeof buffer,
                                            &size);
          }},
         {nullptr,
          [] {
              RawGetValue(HKEY_CURRENT_USER, settingsPath.c_str(), "Setting", buffer,
                          sizeof buffer);
          }}},
        {"VLGenerateObjectID (a mapped name)",
         "the machine map's value read (open, query, close), the user map's key opened",
         {nullptr,
          [] {
              GUID id;
              VLGenerateObjectID(component, "Mapped", &id, 0);
          }},
         {nullptr,
          [] {
              // The machine mapping, and the user map's absence, which says
              // that there is nothing to reconcile.
              HKEY key;
              RawGetValue(HKEY_LOCAL_MACHINE, mapPath.c_str(), "Mapped", buffer, sizeof buffer);
              if (RegOpenKeyExA(HKEY_CURRENT_USER, mapPath.c_str(), 0, KEY_READ, &key) ==
                  ERROR_SUCCESS)
                  RegCloseKey(key);
          }}},
        {"VLGenerateObjectID (force new)",
         "the same reads, CoCreateGuid, the machine map's value written (create, set, close)",
         {nullptr,
          [] {
              GUID id;
              VLGenerateObjectID(component, "Renewed", &id, 1);
          }},
         {nullptr, [] { RawForceNew(mapPath); }}},
        {"VLSetIniFileStringValueData",
         "WritePrivateProfileStringA",
         {nullptr,
          [] { VLSetIniFileStringValueData(IniFile().c_str(), "Bench", "Written", "Value"); }},
         {nullptr,
          [] { WritePrivateProfileStringA("Bench", "Written", "Value", IniFile().c_str()); }}},
    };
}

void BenchSingleCalls(const Clock& clock, Report& report) {
    // The table is built and filtered first, so that a run whose patterns match none of these rows
    // returns before any scratch key is created or set-up is done.
    std::vector<SingleCall> wanted = SingleCalls();
    wanted.erase(
        std::remove_if(wanted.begin(), wanted.end(),
                       [&report](const SingleCall& single) { return !report.Wants(single.name); }),
        wanted.end());
    if (wanted.empty())
        return;
    // Must come before the first registry write of this function: until the object goes at the end
    // of the function, registry calls land below its scratch keys, and then those are deleted with
    // whatever the rows left in them.
    ScratchRegistry scratch;
    // Gives the reading row its value and, as a side effect, creates the key that the
    // value-deleting row opens.
    Check(VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValuePath, "Text", "Value") ==
              VLINTRFC_OK,
          "value");
    Check(VLRegisterServer(GetModuleHandleA(nullptr), ComponentNumber(0), kFriendlyName, kCategory,
                           nullptr, nullptr) == VLINTRFC_OK,
          "component");
    GUID mapped;
    // Maps "Mapped" once before the timing, so that the row of that name has an entry to look up.
    // The identifier itself is not needed, only the mapping left in the registry.
    Check(VLGenerateObjectID(ComponentNumber(0), "Mapped", &mapped, 0) == VLINTRFC_OK, "object ID");
    std::printf("Single calls: median us per call over %d interleaved rounds of %d calls\n",
                kRounds, kCallsPerRound);
    // The first column is 46 wide here and in the width handed to BenchRows below; the two must
    // stay equal for the figures to line up.
    std::printf("  %-46s %9s %9s %7s\n", "function", "ours", "platform", "ratio");
    BenchRows(clock, report, wanted, kSingleCallTarget, 46);
    DeleteFileA(IniFile().c_str());
}

// The name of the profile file's named mutex, as the services make it: the
// full path in upper case with forward slashes.
const std::wstring& ProfileFileLockName() {
    // Must match the services' name to the letter, or the sequence by hand would take a different
    // mutex from theirs. For C:\Temp\VLBench-1234.ini it is
    // VeloraProfileFile-C:/TEMP/VLBENCH-1234.INI.
    static const std::wstring name = [] {
        wchar_t path[MAX_PATH];
        const std::string& file = IniFile();
        const std::wstring wide(file.begin(), file.end());
        // On success the returned length does not count the terminating null, so it is the length
        // of the string built from it.
        const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, path, nullptr);
        std::wstring upper(path, length);
        CharUpperBuffW(upper.data(), length);
        // A backslash in the name of a kernel object separates a namespace prefix from the rest
        // and is not allowed elsewhere, so a path can only serve as a name once its backslashes
        // are replaced.
        std::replace(upper.begin(), upper.end(), L'\\', L'/');
        return L"VeloraProfileFile-" + upper;
    }();
    return name;
}

// The named mutex of a locked write as a program that writes the same shared
// state takes it by hand: created (or opened), waited for, released and
// closed around the work.
void UnderMutexByHand(const wchar_t* name, const std::function<void()>& work) {
    // FALSE leaves the mutex unowned, so ownership comes from the wait alone and one ReleaseMutex
    // gives it back. If the mutex exists already, as when a service holds a handle to it, the call
    // opens that one.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex)
        return;
    WaitForSingleObject(mutex, INFINITE);
    work();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// The locked writes against the same work by hand under the same mutex, each
// call taking it anew: the services keep the mutex's handle open between
// calls, the sequence by hand does not.
void BenchLockedWrites(const Clock& clock, Report& report) {
    const char* const forceNew = "VLGenerateObjectID (force new) against the locked work by hand";
    const char* const iniWrite = "VLSetIniFileStringValueData against the locked write by hand";
    if (!report.Wants(forceNew) && !report.Wants(iniWrite))
        return;
    ScratchRegistry scratch;
    static const GUID component = ComponentNumber(0);
    static const std::string mapPath = RawComponentPath(component) + "\\Object ID Map";
    // One mutex per component, named by the braced GUID text. Widening character by character is
    // enough here because GUID text consists of ASCII characters.
    static const std::wstring mapLock = [] {
        const std::string text = velora::GuidText(component);
        return L"VeloraObjectIdMap-" + std::wstring(text.begin(), text.end());
    }();
    Check(VLRegisterServer(GetModuleHandleA(nullptr), component, kFriendlyName, kCategory, nullptr,
                           nullptr) == VLINTRFC_OK,
          "component");
    const std::vector<SingleCall> rows = {
        {forceNew,
         "the same reads and write by hand, under the map's mutex created, waited for, "
         "released and closed",
         {nullptr,
          [] {
              GUID id;
              VLGenerateObjectID(component, "Renewed", &id, 1);
          }},
         {nullptr, [] { UnderMutexByHand(mapLock.c_str(), [] { RawForceNew(mapPath); }); }}},
        {iniWrite,
         "WritePrivateProfileStringA under the file's mutex created, waited for, "
         "released and closed",
         {nullptr,
          [] { VLSetIniFileStringValueData(IniFile().c_str(), "Bench", "Written", "Value"); }},
         {nullptr,
          [] {
              UnderMutexByHand(ProfileFileLockName().c_str(), [] {
                  WritePrivateProfileStringA("Bench", "Written", "Value", IniFile().c_str());
              });
          }}},
    };
    std::printf("\nLocked writes against the same work by hand under the same mutex: median us "
                "per call\n");
    std::printf("  %-62s %9s %9s %7s\n", "function", "ours", "by hand", "ratio");
    // With a limit of 1.00 the service may not be slower than the work by hand: a ratio of 1.000
    // still meets the target. This is possible because its kept handle saves the create and close
    // that each call by hand pays for.
    BenchRows(clock, report, rows, kLockedWriteTarget, 62);
    DeleteFileA(IniFile().c_str());
}

// "1002 x 1.004 / 4003 = 0.251": the least ratio that `ratio` allows a target
// of `ours` such calls against `platform` of the platform's.
std::string FloorOf(unsigned long ours, double ratio, unsigned long platform) {
    char text[96];
    // Both counts are converted to double before the division, which would otherwise drop the
    // fraction and give 0 for most floors.
    std::snprintf(text, sizeof text, "%lu x %.3f / %lu = %.3f", ours, ratio, platform,
                  static_cast<double>(ours) * ratio / static_cast<double>(platform));
    return text;
}

// What the platform allows two targets, each measured as the platform's own
// calls against each other. The read cache proves each kept answer current
// with one zero-timeout wait on the watches of its key, a server round trip
// like each registry call of the walk by hand; a locked profile write adds
// the wait and release of its kept mutex to the platform's write.
void BenchFloors(const Clock& clock, Report& report) {
    if (!report.Wants(kWaitFloor) && !report.Wants(kMutexFloor))
        return;
    ScratchRegistry scratch;
    // One registered component is enough: it creates the category key opened next and gives
    // RegEnumKeyExA a subkey at index 0 to return.
    RawRegister(ComponentNumber(0), kFriendlyName, kCategory);
    velora::UniqueKey category;
    Check(category.Open(HKEY_LOCAL_MACHINE, RawCategoryPath().c_str(), KEY_READ) == ERROR_SUCCESS,
          "category key");
    // The path is used to count keys: k backslashes separate k + 1 keys, and the root makes k + 2.
    // For A\B\C that is 2 backslashes, 3 keys and 4 watches, hence the 2 added to the count below.
    const std::string component = RawComponentPath(ComponentNumber(0));
    // One watch for the root and one for each key down to a component's.
    std::vector<velora::UniqueHandle> watches(
        2 + static_cast<std::size_t>(std::count(component.begin(), component.end(), '\\')));
    // WaitForMultipleObjects takes a plain array of handles, so the raw values are copied here
    // while `watches` keeps ownership. `watches` therefore has to live as long as the rows run.
    std::vector<HANDLE> events;
    for (velora::UniqueHandle& watch : watches) {
        // Manual reset and not signalled. Nothing in this function sets the events, so a wait with
        // a zero timeout comes back at once without a signal, which is the case of a kept answer
        // that is still current.
        watch.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Check(static_cast<bool>(watch), "event");
        events.push_back(watch.Get());
    }
    // Created once, outside the timing, because the floor stands for a mutex whose handle is kept:
    // only the wait and the release belong to the measured cost.
    const velora::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, ProfileFileLockName().c_str()));
    Check(static_cast<bool>(mutex), "mutex");
    // The cached enumeration: a wait for the count, one for the fill and one
    // per name, against the walk's open, info query and close of the
    // category and its enumeration, open, read and close per component.
    constexpr unsigned long kWaits = kCachedComponents + 2;
    // The walk's own calls are 3 for the category and 4 per component, 4 x 1000 + 3 = 4003,
    // against 1000 + 2 = 1002 waits. WalkWithNamesByHand is the walk meant, so a change in its
    // sequence changes this count too.
    constexpr unsigned long kWalkCalls = 4 * kCachedComponents + 3;
    const std::vector<SingleCall> rows = {
        {kWaitFloor,
         nullptr,
         {nullptr,
          [&] {
              // FALSE asks whether any one of the events is signalled, and the timeout of 0 keeps
              // the call from blocking. One call accepts at most 64 handles, which limits how deep
              // the watched path may be.
              WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 0);
          }},
         {nullptr,
          [&] {
              char name[64];
              // Set anew in each call because RegEnumKeyExA overwrites it with the length found.
              // The key name is a braced GUID of 38 characters, so 64 leaves room for the
              // terminating null.
              DWORD size = sizeof name;
              RegEnumKeyExA(category.Get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr);
          }},
         [](double ratio) {
             return "so the enumeration with names of " + std::to_string(kCachedComponents) +
                    " components repeated (cached) cannot go below " +
                    FloorOf(kWaits, ratio, kWalkCalls);
         }},
        {kMutexFloor,
         nullptr,
         {nullptr,
          [&] {
              WaitForSingleObject(mutex.Get(), INFINITE);
              ReleaseMutex(mutex.Get());
          }},
         {nullptr,
          [] { WritePrivateProfileStringA("Bench", "Written", "Value", IniFile().c_str()); }},
         [](double ratio) {
             char text[128];
             // The platform's write itself counts as 1 and the mutex adds its share: if wait and
             // release take 0.020 of a write, the locked write cannot go below 1 + 0.020 = 1.020.
             std::snprintf(text, sizeof text,
                           "so VLSetIniFileStringValueData cannot go below 1 + %.3f = %.3f", ratio,
                           1 + ratio);
             return std::string(text);
         }},
    };
    std::printf("\nFloors: the platform's first calls against its second, the least that a "
                "target allows: median us per call\n");
    std::printf("  %-66s %9s %9s %7s\n", "calls", "first", "second", "ratio");
    BenchRows(clock, report, rows, 0 /* floor rows have none */, 66);
    DeleteFileA(IniFile().c_str());
}

// The components of one category with their friendly names, as a caller of
// the services gets them: count, fill, then one name per component.
void EnumerateOurs(const char* category, std::vector<std::string>& names) {
    // The count goes both ways. The first call has no array and returns the number of components;
    // the second passes the array's capacity in it and gets back how many were filled in, which
    // then bounds the loop.
    unsigned long count = 0;
    if (VLEnumComponents(category, nullptr, &count) != VLINTRFC_OK)
        return;
    std::vector<GUID> components(count);
    if (VLEnumComponents(category, components.data(), &count) != VLINTRFC_OK)
        return;
    // Clearing keeps the vector's memory, so passes after the first do not pay for growing it
    // again.
    names.clear();
    char name[256];
    // A component whose name cannot be read is left out, so the caller notices it as a list
    // shorter than the number registered.
    for (unsigned long i = 0; i < count; ++i)
        if (VLGetComponentFriendlyName(components[i], name, sizeof name, nullptr) == VLINTRFC_OK)
            names.emplace_back(name);
}

// The platform's encoders of one category with their names.
void EnumeratePlatform(std::vector<std::wstring>& names) {
    // MFTEnum allocates this array for the caller, who must release it with CoTaskMemFree, as the
    // last line of the function does.
    CLSID* transforms = nullptr;
    UINT32 count = 0;
    if (FAILED(
            MFTEnum(MFT_CATEGORY_AUDIO_ENCODER, 0, nullptr, nullptr, nullptr, &transforms, &count)))
        return;
    names.clear();
    for (UINT32 i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        MFT_REGISTER_TYPE_INFO* inputs = nullptr;
        MFT_REGISTER_TYPE_INFO* outputs = nullptr;
        UINT32 inputCount = 0;
        UINT32 outputCount = 0;
        if (SUCCEEDED(MFTGetInfo(transforms[i], &name, &inputs, &inputCount, &outputs, &outputCount,
                                 nullptr))) {
            // The name is copied before its memory is freed. The name and both type lists come
            // from MFTGetInfo as task memory owned by the caller; the lists may be null for these
            // registrations, which CoTaskMemFree accepts.
            names.emplace_back(name ? name : L"");
            CoTaskMemFree(name);
            CoTaskMemFree(inputs);
            CoTaskMemFree(outputs);
        }
    }
    CoTaskMemFree(transforms);
}

// n components of one category, and n audio encoders named alike with the
// platform's transform registration (no media types: the least it stores).
void RegisterBoth(unsigned long n) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    // A writable array rather than a literal, because MFTRegister takes its name as a non-const
    // pointer. The text equals kFriendlyName, so both sides read names of the same length.
    wchar_t name[] = L"Bench Component";
    for (unsigned long i = 0; i < n; ++i) {
        Check(VLRegisterServer(module, ComponentNumber(i), kFriendlyName, kCategory, nullptr,
                               nullptr) == VLINTRFC_OK,
              "component registration");
        Check(SUCCEEDED(MFTRegister(ComponentNumber(i), MFT_CATEGORY_AUDIO_ENCODER, name, 0, 0,
                                    nullptr, 0, nullptr, nullptr)),
              "transform registration");
    }
}

// A function, because the filter, Measure and Report::Target must all get exactly the same text
// for one n. The same holds for CountTarget.
std::string EnumerationTarget(unsigned long n) {
    return "enumeration with names, n = " + std::to_string(n);
}

std::string CountTarget(unsigned long n) {
    return "VLEnumComponents (count only), n = " + std::to_string(n);
}

void BenchEnumeration(const Clock& clock, Report& report) {
    std::vector<unsigned long> wanted;
    for (unsigned long n : {10ul, 100ul, 1000ul, 10000ul})
        if (report.Wants(EnumerationTarget(n)) || report.Wants(CountTarget(n)))
            wanted.push_back(n);
    if (wanted.empty())
        return;
    std::printf("\nEnumeration with friendly names: median ms per enumeration, us per component\n");
    std::printf("  %6s %6s %10s %10s %9s %9s %7s\n", "n", "rounds", "ours ms", "platform", "ours/c",
                "platf/c", "ratio");
    // Collected here and printed after the loop, so that the table of counts does not break into
    // the lines of the enumeration table.
    std::vector<std::pair<unsigned long, Comparison>> counts;
    for (unsigned long n : wanted) {
        // A new scratch registry for each n. The components of the previous size go with the old
        // one; if they stayed, the counts checked further down would no longer equal n.
        // MFTRegister writes into it too, so the encoders installed on the machine do not take
        // part.
        ScratchRegistry scratch;
        RegisterBoth(n);
        std::vector<std::string> ourNames;
        std::vector<std::wstring> platformNames;
        const Side ours{nullptr, [&] { EnumerateOurs(kCategory, ourNames); }};
        const Side platform{nullptr, [&] { EnumeratePlatform(platformNames); }};
        // Large sizes get fewer rounds to keep the run short: 11 for n = 10 and 100, 5 for 1000
        // and 3 for 10000.
        const int rounds = n >= 10000 ? 3 : n >= 1000 ? 5 : 11;
        // Small sizes are repeated so that a round covers about 1000 components: 100 calls for n =
        // 10, 10 calls for n = 100. From 1000 on a single enumeration is enough.
        const int calls = n >= 1000 ? 1 : static_cast<int>(1000 / n);
        const Measured measured = Measure(EnumerationTarget(n), kEnumerationTarget, [&] {
            return Compare(clock, ours, platform, rounds, calls);
        });
        const Comparison& result = measured.best;
        // Checks the lists left by the last pass of each side. Without it a side that failed early
        // would look fast and could meet the target with an incomplete enumeration.
        Check(ourNames.size() == n && platformNames.size() == n, "every component enumerated");
        // The medians are microseconds per enumeration: divided by 1000 they give the
        // milliseconds, divided by n the cost per component. For n = 100, 5000 us print as 5.00 ms
        // and 50.0 us.
        std::printf("  %6lu %6d %10.2f %10.2f %9.1f %9.1f %7.3f\n", n, rounds, result.ours / 1000,
                    result.platform / 1000, result.ours / n, result.platform / n, result.Ratio());
        // A size can take long to measure, so its line is pushed out at once, which matters when
        // the output goes to a pipe or file and is buffered.
        std::fflush(stdout);
        report.Row("enumeration with names per component", n, result.ours / n, result.platform / n,
                   "us per component");
        report.Target(EnumerationTarget(n), "MFTEnum and MFTGetInfo of as many audio encoders",
                      measured.ratios, kEnumerationTarget);
        // A count costs as little at any n: as many rounds as a single call.
        const Measured counted = Measure(CountTarget(n), kSingleCallTarget, [&] {
            return Compare(clock, {nullptr, CountOurs}, {nullptr, CountRaw}, kRounds, 20);
        });
        const Comparison& count = counted.best;
        counts.push_back({n, count});
        report.Row("VLEnumComponents (count only)", n, count.ours, count.platform, "us per call");
        report.Target(CountTarget(n), "RegOpenKeyExA, RegQueryInfoKeyA, RegCloseKey",
                      counted.ratios, kSingleCallTarget);
    }
    std::printf("\nVLEnumComponents with a null array against RegQueryInfoKeyA: median us\n");
    std::printf("  %6s %10s %10s %7s\n", "n", "ours", "platform", "ratio");
    for (const auto& [n, count] : counts)
        std::printf("  %6lu %10.1f %10.1f %7.3f\n", n, count.ours, count.platform, count.Ratio());
}

std::string ObjectKeyTarget(unsigned long n) { return "VLGetObjectKey, n = " + std::to_string(n); }

// The name of the identifier last mapped among n, against the platform's
// search of the same map: enumerate its values until the identifier turns up.
void BenchObjectKeys(const Clock& clock, Report& report) {
    std::vector<unsigned long> wanted;
    for (unsigned long n : {10ul, 100ul, 1000ul})
        if (report.Wants(ObjectKeyTarget(n)))
            wanted.push_back(n);
    if (wanted.empty())
        return;
    std::printf("\nVLGetObjectKey as the object ID map grows: median us per call\n");
    std::printf("  %6s %10s %10s %7s\n", "n", "ours", "platform", "ratio");
    const GUID component = ComponentNumber(0);
    static const std::string mapPath = RawComponentPath(component) + "\\Object ID Map";
    for (unsigned long n : wanted) {
        ScratchRegistry scratch;
        // Overwritten on each pass of the loop, so it ends as the identifier of "Object n-1",
        // which both sides then look for. The component itself is not registered; mapping names is
        // all this group needs.
        GUID last{};
        for (unsigned long i = 0; i < n; ++i)
            Check(VLGenerateObjectID(component, ("Object " + std::to_string(i)).c_str(), &last,
                                     0) == VLINTRFC_OK,
                  "object ID");
        char name[64];
        const Side ours{nullptr,
                        [&] { VLGetObjectKey(component, last, name, sizeof name, nullptr); }};
        const Side platform{nullptr, [&] {
                                HKEY key;
                                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, mapPath.c_str(), 0, KEY_READ,
                                                  &key) != ERROR_SUCCESS)
                                    return;
                                GUID id;
                                for (DWORD index = 0;; ++index) {
                                    // Name and data sizes must be set anew for every value,
                                    // because RegEnumValueA replaces them with the lengths found.
                                    // After "Object 9" the size would be 8, too small for "Object
                                    // 10" with its null, and the walk would stop there.
                                    DWORD nameSize = sizeof name;
                                    DWORD size = sizeof id;
                                    DWORD type = 0;
                                    // One condition ends the loop for both outcomes: any result
                                    // other than success, including the end of the values, or the
                                    // identifier found. The type and size are tested first, so
                                    // `id` is compared only when a whole GUID was read into it.
                                    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                                      reinterpret_cast<BYTE*>(&id),
                                                      &size) != ERROR_SUCCESS ||
                                        (type == REG_BINARY && size == sizeof id && id == last))
                                        break;
                                }
                                RegCloseKey(key);
                            }};
        // With 1000 names a walk by hand can need up to 1000 value reads, so 3 calls a round are
        // enough; smaller maps take 20.
        const int calls = n >= 1000 ? 3 : 20;
        const Measured measured = Measure(ObjectKeyTarget(n), kSingleCallTarget,
                                          [&] { return Compare(clock, ours, platform, 5, calls); });
        const Comparison& result = measured.best;
        std::printf("  %6lu %10.1f %10.1f %7.3f\n", n, result.ours, result.platform,
                    result.Ratio());
        report.Row("VLGetObjectKey", n, result.ours, result.platform, "us per call");
        report.Target(ObjectKeyTarget(n),
                      "RegOpenKeyExA, RegEnumValueA up to the identifier, RegCloseKey",
                      measured.ratios, kSingleCallTarget);
    }
}

std::string IniValueTarget(unsigned long length) {
    return "VLGetIniFileStringValueData, " + std::to_string(length) + " characters";
}

// A value read whole into a buffer of its size, against one
// GetPrivateProfileStringA into the same buffer.
void BenchIniValues(const Clock& clock, Report& report) {
    std::vector<unsigned long> wanted;
    for (unsigned long length : {1ul, 1023ul, 1024ul, 4096ul, VL_MAX_INI_VALUE})
        if (report.Wants(IniValueTarget(length)))
            wanted.push_back(length);
    if (wanted.empty())
        return;
    const std::string& file = IniFile();
    std::printf("\nVLGetIniFileStringValueData by value length: median us per call\n");
    std::printf("  %6s %10s %10s %7s\n", "length", "ours", "platform", "ratio");
    // Sized once for the longest value and its terminating null and shared by both sides and all
    // lengths, so no allocation falls into a timed call.
    std::vector<char> buffer(VL_MAX_INI_VALUE + 1);
    for (unsigned long length : wanted) {
        const std::string value(length, 'v');
        // Written with the platform's function before the timing. Each length replaces the value
        // of the one before under the same section and key.
        WritePrivateProfileStringA("Bench", "Value", value.c_str(), file.c_str());
        // The value and its terminating null, the smallest buffer that takes it whole: a value of
        // 1023 characters gets 1024 bytes. Neither side is given spare room.
        const auto capacity = static_cast<unsigned long>(length + 1);
        const Side ours{nullptr, [&] {
                            VLGetIniFileStringValueData(file.c_str(), "Bench", "Value",
                                                        buffer.data(), capacity, nullptr);
                        }};
        const Side platform{nullptr, [&] {
                                GetPrivateProfileStringA("Bench", "Value", "", buffer.data(),
                                                         capacity, file.c_str());
                            }};
        const Measured measured = Measure(IniValueTarget(length), kSingleCallTarget,
                                          [&] { return Compare(clock, ours, platform, 9, 20); });
        const Comparison& result = measured.best;
        std::printf("  %6lu %10.1f %10.1f %7.3f\n", length, result.ours, result.platform,
                    result.Ratio());
        report.Row("VLGetIniFileStringValueData", length, result.ours, result.platform,
                   "us per call");
        report.Target(IniValueTarget(length),
                      "one GetPrivateProfileStringA into a buffer of the value's size",
                      measured.ratios, kSingleCallTarget);
    }
    DeleteFileA(file.c_str());
}

std::string BesideTheProgram(const char* file) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, length);
    return path.substr(0, path.rfind('\\') + 1) + file;
}

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// The test fixtures' well-behaved component server, beside the program.
const std::string& InstanceLibrary() {
    static const std::string library = BesideTheProgram(fixture::kWellBehaved);
    return library;
}

void CheckUnloaded() {
    // Looking the module up by path does not add a reference, so the test itself cannot keep the
    // library loaded. The free rows call this before each creation: if the previous pass had left
    // the library in memory, the next one would time something else than one library's unloading.
    Check(GetModuleHandleA(InstanceLibrary().c_str()) == nullptr,
          "the component library freed by the previous pass");
}

// What VLCreateInstance does, by hand: the library file from the component's
// registration, the library's own load, class factory and creation, then
// the releases. The library stays loaded with the reference returned.
velora::UniqueLibrary CreateByHand(const GUID& component) {
    char library[MAX_PATH] = "";
    RawGetString(RawComponentPath(component).c_str(), "File", library, sizeof library);
    // The returned object owns one reference to the library. The caller decides when it goes: the
    // creation row gathers these in `kept` until the round ends, the free rows hold one in
    // `pending`.
    velora::UniqueLibrary module(LoadLibraryA(library));
    if (!module)
        return module;
    const auto getClassObject =
        velora::FindExport<GetClassObject>(module.Get(), "DllGetClassObject");
    IClassFactory* factory = nullptr;
    // The export is tested before it is called, so a library without "DllGetClassObject" just
    // skips the creation and is still returned with its reference.
    if (getClassObject && SUCCEEDED(getClassObject(component, IID_IClassFactory,
                                                   reinterpret_cast<void**>(&factory)))) {
        IUnknown* object = nullptr;
        // The object is released before the factory, and both before the module is handed on:
        // Release runs code inside the library, so no interface pointer may outlive the reference
        // that keeps it loaded.
        if (SUCCEEDED(
                factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object))))
            object->Release();
        factory->Release();
    }
    return module;
}

[[nodiscard]] bool SaysUnused(const velora::UniqueLibrary& module) {
    const auto canUnload = velora::FindExport<CanUnloadNow>(module.Get(), "DllCanUnloadNow");
    // A library without the export counts as in use and is kept. Only S_OK means that it may go;
    // S_FALSE is the usual answer while objects or locks remain.
    return canUnload && canUnload() == S_OK;
}

// The unload check with one ask: the library is freed as soon as
// "DllCanUnloadNow" answers S_OK.
void FreeByHand(velora::UniqueLibrary& module) {
    if (SaysUnused(module))
        module.Reset();
}

// The unloading of a pass of VLFreeUnusedLibraries, by hand: freed only when
// "DllCanUnloadNow" answers S_OK again after the delay.
void FreeByHandAfterDelay(velora::UniqueLibrary& module) {
    if (!SaysUnused(module))
        return;
    // Takes the delay from the services' own constant, so both sides of the row wait equally long
    // and the ratio stays comparable if that value changes. FreeByHand then asks the second time.
    Sleep(velora::LoadedLibraryList::kUnloadDelayMs);
    FreeByHand(module);
}

void CreateOurs(const GUID& component) {
    IUnknown* object = nullptr;
    // The object is released at once, but the library stays loaded and listed by the services
    // until VLFreeUnusedLibraries runs. The comparisons therefore call that either as the timed
    // step or untimed after a round.
    if (VLCreateInstance(component, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                         reinterpret_cast<void**>(&object)) == VLINTRFC_OK)
        object->Release();
}

void CreateWithCom(const GUID& component) {
    IUnknown* object = nullptr;
    if (SUCCEEDED(CoCreateInstance(component, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object))))
        object->Release();
}

// The system's class registration of the fixture class, where the COM
// runtime looks for it (not redirected by the scratch registry).
class SystemClassRegistration {
public:
    SystemClassRegistration(const GUID& component, const std::string& library)
        : m_key("SOFTWARE\\Classes\\CLSID\\" + velora::GuidText(component)) {
        const std::string server = m_key + "\\InprocServer32";
        // The default value of InprocServer32 is the library that the COM runtime loads for the
        // class.
        RawSetString(server.c_str(), nullptr, library.c_str());
        // "Both" lets the object be created directly in the single-threaded apartment that main
        // sets up. Another model could put it in a different apartment and add marshalling to the
        // timed creation.
        RawSetString(server.c_str(), "ThreadingModel", "Both");
    }
    // Copying is ruled out because the destructor deletes the key: a copy going out of scope would
    // remove the registration while the other object still counts on it.
    SystemClassRegistration(const SystemClassRegistration&) = delete;
    SystemClassRegistration& operator=(const SystemClassRegistration&) = delete;
    ~SystemClassRegistration() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_key.c_str()); }

private:
    std::string m_key;
};

const char* const kCreationByHand = "VLCreateInstance + Release against the same calls by hand";
const char* const kCreationWithCom =
    "VLCreateInstance + Release against CoCreateInstance + Release";
const char* const kFreeOneAsk =
    "VLFreeUnusedLibraries of one library against one ask and FreeLibrary by hand";
const char* const kFreeTwoAsks =
    "VLFreeUnusedLibraries of one library against two asks 100 ms apart and FreeLibrary by hand";

// Like SingleCall, but with its own number of rounds and calls, since a free pass takes far longer
// than a creation. A row with `judged` false is measured once and recorded without a target.
struct InstanceComparison {
    const char* name;
    Side ours;
    Side platform;
    int rounds;
    int calls;   // per round
    bool judged; // whether it has a target
};

// One free pass over the one library that the untimed creation listed.
Side FreePassOurs() {
    // The preparation first proves the library unloaded and then creates and releases one object,
    // so the timed VLFreeUnusedLibraries finds exactly this library unused and loaded by one
    // creation.
    return {[] {
                CheckUnloaded();
                CreateOurs(fixture::kComponentClass);
            },
            VLFreeUnusedLibraries};
}

// The same by hand: the untimed creation keeps its reference in `pending`,
// which `free` lets go.
Side FreePassByHand(velora::UniqueLibrary& pending, void (*free)(velora::UniqueLibrary&)) {
    // Holds a reference to the caller's variable, through which the untimed creation hands the
    // library to the timed free. The variable has to outlive the returned side. If `free` leaves
    // the library loaded, the next preparation ends the run.
    return {[&pending] {
                CheckUnloaded();
                pending = CreateByHand(fixture::kComponentClass);
            },
            [&pending, free] { free(pending); }};
}

// In this order: the creations with the library kept listed and freed once
// per round outside the timing, the free passes of one library each, and
// last the creation against the COM runtime's, which keeps the library
// loaded in its own cache.
std::vector<InstanceComparison> InstanceComparisons(std::vector<velora::UniqueLibrary>& kept,
                                                    velora::UniqueLibrary& pending) {
    const GUID& component = fixture::kComponentClass;
    // The third member runs untimed after each round and unloads the library that the round's
    // creations left listed, so the first creation of each round pays for a load again, as the
    // first one by hand does after `kept` is cleared.
    const Side createOurs{nullptr, [] { CreateOurs(component); }, VLFreeUnusedLibraries};
    return {
        {kCreationByHand,
         createOurs,
         {nullptr, [&kept] { kept.push_back(CreateByHand(component)); }, [&kept] { kept.clear(); }},
         kRounds,
         kCallsPerRound,
         true},
        {kFreeOneAsk, FreePassOurs(), FreePassByHand(pending, FreeByHand), kFreeRounds,
         kFreesPerRound, true},
        {kFreeTwoAsks, FreePassOurs(), FreePassByHand(pending, FreeByHandAfterDelay), kFreeRounds,
         kFreesPerRound, true},
        {kCreationWithCom,
         createOurs,
         {nullptr, [] { CreateWithCom(component); }},
         kRounds,
         kCallsPerRound,
         false},
    };
}

void BenchInstances(const Clock& clock, Report& report) {
    // The comparisons keep references to `kept` and `pending`, so both are declared before the
    // table and live until the last row has run.
    std::vector<velora::UniqueLibrary> kept;
    velora::UniqueLibrary pending;
    std::vector<InstanceComparison> wanted = InstanceComparisons(kept, pending);
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                [&report](const InstanceComparison& comparison) {
                                    return !report.Wants(comparison.name);
                                }),
                 wanted.end());
    if (wanted.empty())
        return;
    // Must be made before the scratch registry. Its writes go through HKEY_LOCAL_MACHINE and have
    // to reach the real key, where the COM runtime looks. Locals are destroyed in reverse order,
    // so the scratch keys are gone again when its destructor deletes that key.
    const SystemClassRegistration system(fixture::kComponentClass, InstanceLibrary());
    ScratchRegistry scratch;
    // "File" is what CreateByHand reads to find the library. It goes into the scratch registry,
    // separate from the class registration above that CoCreateInstance uses.
    RawSetString(RawComponentPath(fixture::kComponentClass).c_str(), "File",
                 InstanceLibrary().c_str());
    std::printf("\nInstances: median us per call over interleaved rounds\n");
    std::printf("  %-90s %13s %9s %9s %9s\n", "calls", "rounds x calls", "ours", "platform",
                "ratio");
    // The table's order matters and filtering keeps it. The COM row leaves the library in the
    // runtime's cache, so a free row after it would stop in CheckUnloaded.
    for (const InstanceComparison& comparison : wanted) {
        const auto measure = [&] {
            return Compare(clock, comparison.ours, comparison.platform, comparison.rounds,
                           comparison.calls);
        };
        const Measured measured = comparison.judged
                                      ? Measure(comparison.name, kSingleCallTarget, measure)
                                      : Measured{measure(), {}};
        const Comparison& result = measured.best;
        std::printf("  %-90s %5d x %5d %9.1f %9.1f %9.3f\n", comparison.name, comparison.rounds,
                    comparison.calls, result.ours, result.platform, result.Ratio());
        std::fflush(stdout);
        report.Row(comparison.name, 1, result.ours, result.platform, "us per call");
        if (comparison.judged)
            // The name says what it is compared with.
            report.Target(comparison.name, nullptr, measured.ratios, kSingleCallTarget);
    }
}

// One creation and release; every kFreeEvery calls, one free pass of the
// libraries listed meanwhile.
void CreateAndFreeNowAndThen() {
    static unsigned long calls = 0;
    CreateOurs(fixture::kComponentClass);
    // The counter runs on through warm-up and measurement. The warm-up of kFreeEvery = 1000 calls
    // ends with a free pass, and the 100000 measured calls end with their hundredth, so both
    // memory readings are taken right after an unloading.
    if (++calls % kFreeEvery == 0)
        VLFreeUnusedLibraries();
}

// The prefix tells these rows from the single-call rows of the same functions, so --only "memory:"
// selects the memory runs alone.
std::string MemoryRow(const char* call) { return std::string("memory: ") + call; }

void BenchMemory(Report& report) {
    ScratchRegistry scratch;
    const GUID component = ComponentNumber(0);
    Check(VLRegisterServer(GetModuleHandleA(nullptr), component, kFriendlyName, kCategory, nullptr,
                           nullptr) == VLINTRFC_OK,
          "component");
    GUID mapped;
    Check(VLGenerateObjectID(component, "Mapped", &mapped, 0) == VLINTRFC_OK, "object ID");
    RawSetString(RawComponentPath(fixture::kComponentClass).c_str(), "File",
                 InstanceLibrary().c_str());
    char buffer[256];
    struct Repeated {
        const char* name;
        std::function<void()> call;
        // The first calls may allocate things that are then kept, such as handles or caches. They
        // are made before the first reading, so that the difference shows what further calls add.
        unsigned long warmUp = 100; // calls before the first reading
    };
    const Repeated calls[] = {
        {"VLSetRegistryStringValueData",
         [] { VLSetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValuePath, "Text", "Value"); }},
        {"VLGetRegistryStringValueData",
         [&] {
             VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, kValuePath, "Text", buffer,
                                          sizeof buffer, nullptr);
         }},
        {"VLGetComponentFriendlyName",
         [&] { VLGetComponentFriendlyName(component, buffer, sizeof buffer, nullptr); }},
        {"VLSaveComponentPropertyValue",
         [&] {
             VLSaveComponentPropertyValue(component, "Property", VLVALUETYPE_DWORD, Dword(), 4);
         }},
        {"VLGetObjectKey",
         [&] { VLGetObjectKey(component, mapped, buffer, sizeof buffer, nullptr); }},
        {"VLCreateInstance + Release with one free pass per 1000", CreateAndFreeNowAndThen,
         kFreeEvery},
        {"VLEnumComponents (count and fill)",
         [] {
             unsigned long count = 0;
             VLEnumComponents(kCategory, nullptr, &count);
             // Room for four, while the set-up registered a single component in the category.
             // `count` is set to the capacity before the second call because the first left the
             // number found in it.
             GUID found[4];
             count = 4;
             VLEnumComponents(kCategory, found, &count);
         }},
    };
    // Pointers into `calls`, which lives to the end of the function, so the wanted entries are
    // picked without copying their callables.
    std::vector<const Repeated*> wanted;
    for (const Repeated& repeated : calls)
        if (report.Wants(MemoryRow(repeated.name)))
            wanted.push_back(&repeated);
    if (wanted.empty())
        return;
    std::printf("\nMemory: committed KB before and after %lu calls\n", kMemoryCalls);
    for (const Repeated* wantedCall : wanted) {
        const Repeated& repeated = *wantedCall;
        for (unsigned long i = 0; i < repeated.warmUp; ++i)
            repeated.call();
        const SIZE_T before = CommittedBytes();
        for (unsigned long i = 0; i < kMemoryCalls; ++i)
            repeated.call();
        const SIZE_T after = CommittedBytes();
        // The difference is taken between the rounded KB values, so it agrees with the two columns
        // before it. They are made signed first because memory can shrink: 10240 KB before and
        // 10236 KB after print as -4, where an unsigned subtraction would wrap.
        std::printf("  %-46s %9lu %9lu %+8ld\n", repeated.name,
                    static_cast<unsigned long>(before / 1024),
                    static_cast<unsigned long>(after / 1024),
                    static_cast<long>(after / 1024) - static_cast<long>(before / 1024));
        // Uses the column of our figure for the reading after the calls and the platform's for the
        // one before. No target is recorded, so growth is reported but does not affect the exit
        // code.
        report.Row(MemoryRow(repeated.name), kMemoryCalls, static_cast<double>(after) / 1024,
                   static_cast<double>(before) / 1024, "KB after / KB before");
    }
}

// The read cache's rows run on the real registry, where the cache answers
// (a redirected root keeps it off), on components of fresh GUIDs in a
// category of their own, deleted afterwards.
class CacheKeys {
public:
    CacheKeys() {
        // A fresh base for each run, also put into the category's name, keeps these keys apart
        // from real components and from other runs, since here the keys are made in the real
        // registry.
        Check(SUCCEEDED(CoCreateGuid(&m_base)), "GUID");
        m_category = "Bench cache " + velora::GuidText(m_base);
    }
    CacheKeys(const CacheKeys&) = delete;
    CacheKeys& operator=(const CacheKeys&) = delete;
    ~CacheKeys() {
        // Deletes exactly the components that Register made, by computing their numbers again,
        // together with anything stored below them such as the object ID map. The category key
        // follows as a tree with its entries.
        for (unsigned long index = 0; index < m_made; ++index)
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, RawComponentPath(Component(index)).c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, CategoryPath().c_str());
    }

    // The component numbered `index`, registered by hand with its category
    // entry on first use of the number.
    GUID Component(unsigned long index) const {
        GUID component = m_base;
        // XOR with different numbers gives different values and cannot overflow, and number 0 is
        // the base itself. With a Data1 of 0x10, number 3 gives 0x13. The GUID exists for any
        // number, registered or not, and the object key row uses that for its identifiers.
        component.Data1 ^= index;
        return component;
    }
    void Register(unsigned long count) {
        // Continues where the last call stopped, so it is cheap to repeat: Register(1000) makes
        // numbers 0 to 999, a later Register(9000) adds 1000 to 8999, and a smaller count does
        // nothing.
        for (; m_made < count; ++m_made) {
            const GUID component = Component(m_made);
            const std::string path = RawComponentPath(component);
            RawSetString(path.c_str(), nullptr, kFriendlyName);
            RawSetString((CategoryPath() + "\\" + velora::GuidText(component)).c_str(), nullptr,
                         kFriendlyName);
        }
    }
    const std::string& Category() const { return m_category; }
    std::string CategoryPath() const {
        return std::string(velora::layout::kComponentRoot) + "Category\\" + m_category;
    }

private:
    GUID m_base{};
    std::string m_category;
    unsigned long m_made = 0;
};

// The enumeration with names by hand: the category's subkeys, then each
// component's friendly name by open, query and close.
void WalkWithNamesByHand(const std::string& categoryPath, std::vector<std::string>& names) {
    HKEY category;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, categoryPath.c_str(), 0, KEY_READ, &category) !=
        ERROR_SUCCESS)
        return;
    DWORD count = 0;
    RegQueryInfoKeyA(category, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    names.clear();
    const std::string root(velora::layout::kComponentRoot);
    // The loop ends at the first subkey that cannot be read, which leaves `names` short, and the
    // size check after the comparison then reports it.
    for (DWORD index = 0; index < count; ++index) {
        char guid[64];
        DWORD size = sizeof guid;
        if (RegEnumKeyExA(category, index, guid, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        char name[256];
        // The entry below the category is named by the braced GUID text, and so is the component's
        // own key, so the subkey's name can be appended to the root as it is.
        RawGetString((root + guid).c_str(), nullptr, name, sizeof name);
        names.emplace_back(name);
    }
    RegCloseKey(category);
}

// The reverse lookup by hand: the map's values walked until the identifier.
void FindByHand(const std::string& mapPath, const GUID& sought) {
    HKEY map;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, mapPath.c_str(), 0, KEY_READ, &map) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        GUID data;
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        // Stops at the end of the values or at the match. Data that is not REG_BINARY of exactly
        // 16 bytes is passed over without comparing, as `data` need not hold a whole GUID then.
        if (RegEnumValueA(map, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
            (type == REG_BINARY && size == sizeof data && IsEqualGUID(data, sought)))
            break;
    }
    RegCloseKey(map);
}

// Upper limits on the ratio of a repeated read answered from the cache to the same read by hand.
// At 0.50 a name that takes 40 us by hand may take 20 us.
constexpr double kRepeatedNameTarget = 0.50;
constexpr double kRepeatedEnumerationTarget = 0.25;
// Far stricter than the limits for names, because by hand the map is walked value by value while
// the cached lookup need not repeat that: 1000 us by hand allow 50 us.
constexpr double kRepeatedObjectKeyTarget = 0.05;
// A first read cannot gain from the cache, so this allows the same 5 percent over the raw sequence
// as an uncached single call and shows what filling the cache costs.
constexpr double kColdReadTarget = 1.05;
constexpr unsigned long kCachedMapNames = 1000;

void CacheRow(Report& report, const char* name, const Comparison& result, double target,
              unsigned long n = 1) {
    std::printf("  %-62s %9.1f %9.1f %7.3f\n", name, result.ours, result.platform, result.Ratio());
    report.Row(name, n, result.ours, result.platform, "us per call");
    // Takes one finished comparison, so the target is judged by that single ratio. The cold rows
    // depend on this: their key ranges are used up by one measurement, and a second would read
    // components already seen.
    report.Target(name, "the same registry reads by hand", {result.Ratio()}, target);
}

void BenchCachedReads(const Clock& clock, Report& report) {
    const char* const kName = "VLGetComponentFriendlyName repeated (cached)";
    const char* const kEnumeration = "enumeration with names of 1000 components repeated (cached)";
    const char* const kObjectKey = "VLGetObjectKey in a map of 1000 names repeated (cached)";
    const char* const kColdName = "VLGetComponentFriendlyName cold (first read of a component)";
    const char* const kColdProperty =
        "VLRetrieveComponentPropertyValue cold (first read of a component)";
    const char* const kMemory = "memory: cached reads over 5000 components";
    // Tested before CacheKeys is created, so a run that wants none of these rows writes nothing to
    // the real registry.
    if (!report.Wants(kName) && !report.Wants(kEnumeration) && !report.Wants(kObjectKey) &&
        !report.Wants(kColdName) && !report.Wants(kColdProperty) && !report.Wants(kMemory))
        return;
    // Must be made while no ScratchRegistry exists, or its keys would land in the scratch one,
    // where the cache stays off. The groups that main runs earlier have each destroyed theirs on
    // return.
    CacheKeys keys;
    keys.Register(kCachedComponents);
    std::printf("\nThe read cache, on the real registry: median us per call (per enumeration)\n");
    std::printf("  %-62s %9s %9s %7s\n", "function", "ours", "by hand", "ratio");
    char buffer[256];
    const GUID first = keys.Component(0);
    const std::string firstPath = RawComponentPath(first);
    if (report.Wants(kName))
        CacheRow(
            report, kName,
            Compare(
                clock,
                {nullptr,
                 [&] { VLGetComponentFriendlyName(first, buffer, sizeof buffer, nullptr); }},
                {nullptr, [&] { RawGetString(firstPath.c_str(), nullptr, buffer, sizeof buffer); }},
                kRounds, kCallsPerRound),
            kRepeatedNameTarget);
    if (report.Wants(kEnumeration)) {
        std::vector<std::string> ours;
        std::vector<std::string> byHand;
        const std::string categoryPath = keys.CategoryPath();
        CacheRow(report, kEnumeration,
                 Compare(clock, {nullptr, [&] { EnumerateOurs(keys.Category().c_str(), ours); }},
                         {nullptr, [&] { WalkWithNamesByHand(categoryPath, byHand); }}, 5, 2),
                 kRepeatedEnumerationTarget, kCachedComponents);
        // Both sides must have found all 1000 names in their last pass; a cached answer that was
        // fast but incomplete would end the run here.
        Check(ours.size() == kCachedComponents && ours.size() == byHand.size(), "enumeration");
    }
    if (report.Wants(kObjectKey)) {
        const std::string mapPath = firstPath + "\\Object ID Map";
        GUID last{};
        for (unsigned long index = 0; index < kCachedMapNames; ++index) {
            // Numbers 1000 to 1999 serve as plain identifiers for the names of the map. After the
            // loop `last` is number 1999, stored under "Name 999", and that is the one both sides
            // look up.
            last = keys.Component(kCachedComponents + index);
            RawSetValue(HKEY_LOCAL_MACHINE, mapPath.c_str(),
                        ("Name " + std::to_string(index)).c_str(), REG_BINARY, &last, sizeof last);
        }
        // Shows before the timing that the lookup succeeds. It also makes the first, uncached read
        // of the map outside the measurement.
        Check(VLGetObjectKey(first, last, buffer, sizeof buffer, nullptr) == VLINTRFC_OK,
              "object key");
        CacheRow(
            report, kObjectKey,
            Compare(clock,
                    {nullptr, [&] { VLGetObjectKey(first, last, buffer, sizeof buffer, nullptr); }},
                    {nullptr, [&] { FindByHand(mapPath, last); }}, 5, 20),
            kRepeatedObjectKeyTarget, kCachedMapNames);
    }
    // Cold: each call reads a component that no call has read before, both
    // sides from components of their own.
    const unsigned long coldCalls = static_cast<unsigned long>(kRounds) * kCallsPerRound;
    for (const char* cold : {kColdName, kColdProperty}) {
        if (!report.Wants(cold))
            continue;
        // Comparing the pointers is enough, because the loop runs over these same two variables.
        const bool property = cold == kColdProperty;
        // Keeps the four ranges apart with coldCalls = 3000. Names: ours 3000 to 5999, by hand
        // 6000 to 8999. Properties: ours 9000 to 11999, by hand 12000 to 14999. All start above
        // the numbers used by the rows before.
        const unsigned long base =
            property ? 3 * kCachedComponents + 2 * coldCalls : 3 * kCachedComponents;
        // Makes everything below the end of this row's two ranges before the timing, 9000
        // components in all for the names and 15000 for the properties, so the timed calls read
        // and do not create.
        keys.Register(base + 2 * coldCalls);
        unsigned long ours = base;
        unsigned long byHand = base + coldCalls;
        unsigned char data[256];
        unsigned long size = 0;
        CacheRow(report, cold,
                 Compare(clock,
                         {nullptr,
                          [&] {
                              // Advancing in every call is what keeps the read cold. The 15 x 200
                              // timed calls of a side use up its 3000 numbers exactly, so ours
                              // does not run into the range read by hand.
                              const GUID component = keys.Component(ours++);
                              if (property)
                                  VLRetrieveComponentPropertyValue(component, "File", nullptr, data,
                                                                   sizeof data, &size);
                              else
                                  VLGetComponentFriendlyName(component, buffer, sizeof buffer,
                                                             nullptr);
                          }},
                         {nullptr,
                          [&] {
                              const std::string path = RawComponentPath(keys.Component(byHand++));
                              RawGetValue(HKEY_LOCAL_MACHINE, path.c_str(),
                                          property ? "File" : nullptr, data, sizeof data);
                          }},
                         kRounds, kCallsPerRound),
                 kColdReadTarget);
    }
    if (report.Wants(kMemory)) {
        // More components than the cache watches: it empties itself and stays
        // within its bounds (Wine reports no handle count, so bytes alone).
        constexpr unsigned long kSpread = 5000;
        keys.Register(kSpread);
        // One full sweep before the first reading, so memory taken by going through all components
        // once is already counted in `before`.
        for (unsigned long index = 0; index < kSpread; ++index)
            VLGetComponentFriendlyName(keys.Component(index), buffer, sizeof buffer, nullptr);
        const SIZE_T before = CommittedBytes();
        // Goes round the 5000 components 20 times. A component comes back only after all the
        // others, so the run keeps asking for more of them than the cache watches.
        for (unsigned long call = 0; call < kMemoryCalls; ++call)
            VLGetComponentFriendlyName(keys.Component(call % kSpread), buffer, sizeof buffer,
                                       nullptr);
        const SIZE_T after = CommittedBytes();
        std::printf("  %-62s %9lu %9lu %+8ld KB\n", kMemory,
                    static_cast<unsigned long>(before / 1024),
                    static_cast<unsigned long>(after / 1024),
                    static_cast<long>(after / 1024) - static_cast<long>(before / 1024));
        report.Row(kMemory, kMemoryCalls, static_cast<double>(after) / 1024,
                   static_cast<double>(before) / 1024, "KB after / KB before");
    }
}

constexpr const char* kUsage =
    "usage: VLBench.exe [--only PATTERN]... [CSV file]\n"
    "Times the component services against the platform's own calls in a scratch registry and\n"
    "writes the rows to the CSV file (default: VLBench.csv). With --only, runs the rows whose\n"
    "names contain one of the patterns. Exits 0 when every target was met or accepted within\n"
    "its bound (bench/AcceptedTargets.h), 1 when one was not, 2 when it could not be run.\n";

struct Arguments {
    // Points at this literal or into argv; both last until the process ends, so nothing needs to
    // be copied or freed.
    const char* csvPath = "VLBench.csv";
    std::vector<std::string> patterns;
};

Arguments ParseArguments(int argc, char** argv) {
    Arguments arguments;
    bool csvGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (velora::IsHelpArgument(argument))
            velora::ShowUsage(kUsage);
        if (std::strcmp(argument, "--only") == 0) {
            // Relies on RefuseArgument not returning: with --only as the last argument, the step
            // below would otherwise take argv[argc], which is a null pointer.
            if (i + 1 == argc)
                velora::RefuseArgument("VLBench", "a pattern must follow", argument);
            // The word after --only is taken as it stands, even if it looks like an option, so
            // "--only --help" looks for rows containing "--help" instead of showing the usage.
            // Repeating the option adds patterns.
            arguments.patterns.emplace_back(argv[++i]);
        } else if (velora::IsOption(argument)) {
            velora::RefuseArgument("VLBench", "unknown option", argument);
        } else if (csvGiven) {
            velora::RefuseArgument("VLBench", "one CSV file at most, not also", argument);
        } else {
            arguments.csvPath = argument;
            csvGiven = true;
        }
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // Parsed before the report exists, so a request for help or a wrong argument is dealt with
    // before the report is given the CSV path.
    const Arguments arguments = ParseArguments(argc, argv);
    const char* const csvPath = arguments.csvPath;
    // Needed by the creations and the GUIDs made later on. The apartment is single-threaded, and
    // CoUninitialize at the end balances this call. S_FALSE, for COM already initialised on the
    // thread, also passes SUCCEEDED.
    Check(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)), "COM");
    const Clock clock;
    Report report(csvPath, arguments.patterns);
    std::printf("VLBench, %s build\n\n", sizeof(void*) == 8 ? "x86_64" : "i686");
    // The groups run one after another and each cleans up its own scratch registry, so they do not
    // see each other's keys. The cached reads come last and need the real registry, which they get
    // because no scratch registry is alive by then.
    BenchSingleCalls(clock, report);
    BenchLockedWrites(clock, report);
    BenchFloors(clock, report);
    BenchEnumeration(clock, report);
    BenchObjectKeys(clock, report);
    BenchIniValues(clock, report);
    BenchInstances(clock, report);
    BenchMemory(report);
    BenchCachedReads(clock, report);
    // With a mistyped pattern no group records a row and no target is missed, which would
    // otherwise end like a passed run. This turns it into exit code 2.
    Check(report.Recorded(), "a row whose name contains a pattern of --only");
    const bool passed = report.Summary();
    std::printf("\nResults written to %s\n", csvPath);
    CoUninitialize();
    return passed ? 0 : 1;
}
