// A writer or a reader of the read cache's churn (CacheChurn.h). A writer
// changes its component round after round until told to stop; a reader
// checks every answer against the writer's completed changes.
#include "CacheChurn.h"
#include "GuidText.h"

#include "velora/VLServices.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velora::test::churn {
namespace {

std::string ComponentPath(const GUID& component) { return kComponentRoot + GuidText(component); }

tagVLCLIENTID Client() {
    tagVLCLIENTID client{};
    std::strcpy(client.szClientName, kClientName);
    return client;
}

// Writes the machine map's entry as the object identifiers write it.
bool MapIdentifier(HKEY root, const GUID& component, const GUID& identifier) {
    HKEY map = nullptr;
    if (RegCreateKeyExA(root, (ComponentPath(component) + "\\Object ID Map").c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &map, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG code = RegSetValueExA(map, kMappedName, 0, REG_BINARY,
                                     reinterpret_cast<const BYTE*>(&identifier), sizeof identifier);
    RegCloseKey(map);
    return code == ERROR_SUCCESS;
}

void Clean(const GUID& component, const std::string& category) {
    VLUnregisterServer(component, category.c_str(), nullptr, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, ComponentPath(component).c_str());
}

// One change of the round; false when it failed.
bool Change(int step, long round, const GUID& base, int writer, const std::string& category) {
    const GUID component = ComponentOf(base, writer);
    const bool odd = round % 2 == 1;
    const std::string text = std::to_string(round);
    DWORD number = static_cast<DWORD>(round);
    switch (step) {
    case kRegister:
        return VLRegisterServer(GetModuleHandleA(nullptr), component, text.c_str(),
                                category.c_str(), nullptr, nullptr) == VLINTRFC_OK;
    case kSaveProperty:
        return VLSaveComponentPropertyValue(component, kRoundValue, VLVALUETYPE_DWORD,
                                            reinterpret_cast<unsigned char*>(&number),
                                            sizeof number) == VLINTRFC_OK;
    case kSaveUserSetting:
        return VLSaveObjectPropertyValue(
                   component, kObject, Client(), 1, kRoundValue, VLVALUETYPE_DWORD,
                   reinterpret_cast<unsigned char*>(&number), sizeof number) == VLINTRFC_OK;
    case kMapIdentifier:
        return MapIdentifier(HKEY_LOCAL_MACHINE, component, IdentifierOf(base, writer, round));
    case kRemoveComponent:
        if (odd)
            return VLUnregisterServer(component, nullptr, nullptr, nullptr) == VLINTRFC_OK;
        return VLUnregisterServer(component, category.c_str(), nullptr, nullptr) == VLINTRFC_OK;
    case kMapUserIdentifier:
        return MapIdentifier(HKEY_CURRENT_USER, component, IdentifierOf(base, writer, round));
    case kRemoveEntry:
        return !odd || RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kComponentRoot + "Category\\" + category +
                                                          "\\" + GuidText(component))
                                                             .c_str()) == ERROR_SUCCESS;
    case kDeleteUserTree:
        return RegDeleteTreeA(HKEY_CURRENT_USER, ComponentPath(component).c_str()) == ERROR_SUCCESS;
    default:
        return false;
    }
}

int Write(Board& board, const GUID& base, int writer, const std::string& category) {
    long completed = 0;
    int failures = 0;
    while (!board.stop) {
        const long round = completed / kStepsPerRound;
        const int step = static_cast<int>(completed % kStepsPerRound);
        if (!Change(step, round, base, writer, category)) {
            std::printf("writer %d: change %d of round %ld failed\n", writer, step, round);
            std::fflush(stdout);
            ++failures;
            break;
        }
        ++completed;
        InterlockedExchange(&board.completed[writer], completed);
    }
    Clean(ComponentOf(base, writer), category);
    return failures == 0 ? 0 : 1;
}

long Round(const char* text) { return std::strtol(text, nullptr, 10); }

// What a read answers, in the terms of Seen.
Seen Read(const GUID& base, int writer, const std::string& category, long round) {
    const GUID component = ComponentOf(base, writer);
    Seen seen;
    char name[64];
    if (VLGetComponentFriendlyName(component, name, sizeof name, nullptr) == VLINTRFC_OK)
        seen.name = Round(name);
    DWORD number = 0;
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    if (VLRetrieveComponentPropertyValue(component, kRoundValue, &type,
                                         reinterpret_cast<unsigned char*>(&number), sizeof number,
                                         &size) == VLINTRFC_OK)
        seen.property = static_cast<long>(number);
    if (VLRetrieveObjectPropertyValue(component, kObject, Client(), 1, 0, kRoundValue, &type,
                                      reinterpret_cast<unsigned char*>(&number), sizeof number,
                                      &size) == VLINTRFC_OK)
        seen.setting = static_cast<long>(number);
    GUID members[64];
    unsigned long count = 64;
    if (VLEnumComponents(category.c_str(), members, &count) == VLINTRFC_OK)
        for (unsigned long index = 0; index < count; ++index)
            seen.member = seen.member || IsEqualGUID(members[index], component);
    if (VLGetObjectKey(component, IdentifierOf(base, writer, round), name, sizeof name, nullptr) ==
        VLINTRFC_OK)
        seen.mapped = round;
    return seen;
}

// Whether some state from `from` to `to` changes shows what the read saw,
// each of the five reads judged on its own.
bool Explained(const Seen& seen, long from, long to, long round, bool (&fields)[5]) {
    bool any[5] = {};
    for (long completed = from; completed <= to; ++completed) {
        const Seen state = SeenAfter(completed);
        any[0] = any[0] || state.name == seen.name;
        any[1] = any[1] || state.property == seen.property;
        any[2] = any[2] || state.setting == seen.setting;
        any[3] = any[3] || state.member == seen.member;
        const bool mapped = state.mapped == round || state.userMapped == round;
        any[4] = any[4] || mapped == (seen.mapped == round);
    }
    bool all = true;
    for (int field = 0; field < 5; ++field) {
        fields[field] = any[field];
        all = all && any[field];
    }
    return all;
}

int ReadAndCheck(Board& board, const GUID& base, int reader, const std::string& category) {
    long checks = 0;
    for (long read = 0; checks < kChecksPerReader; ++read) {
        const int writer = static_cast<int>((read + reader) % kWriters);
        const long before = InterlockedCompareExchange(&board.completed[writer], 0, 0);
        const long round = before / kStepsPerRound;
        const Seen seen = Read(base, writer, category, round);
        const long after = InterlockedCompareExchange(&board.completed[writer], 0, 0);
        bool fields[5];
        // The change in flight when the read ended may show already.
        if (!Explained(seen, before, after + 1, round, fields) &&
            InterlockedIncrement(&board.stale) == 1)
            std::snprintf(board.firstStale, sizeof board.firstStale,
                          "reader %d, writer %d, changes %ld to %ld: name %ld (%d) property %ld "
                          "(%d) setting %ld (%d) member %d (%d) mapped %ld (%d)",
                          reader, writer, before, after, seen.name, fields[0], seen.property,
                          fields[1], seen.setting, fields[2], seen.member ? 1 : 0, fields[3],
                          seen.mapped, fields[4]);
        checks += 5;
        InterlockedExchangeAdd(&board.checks, 5);
    }
    return 0;
}

} // namespace
} // namespace velora::test::churn

using namespace velora::test::churn;

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::string role = argv[1];
    const int number = std::atoi(argv[2]);
    const std::string tag = argv[3];
    wchar_t wide[40];
    MultiByteToWideChar(CP_ACP, 0, tag.c_str(), -1, wide, 40);
    GUID base{};
    if (CLSIDFromString(wide, &base) != S_OK)
        return 2;
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, BoardName(tag).c_str());
    const HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, StartName(tag).c_str());
    if (!mapping || !start)
        return 3;
    auto* board = static_cast<Board*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!board || WaitForSingleObject(start, 60000) != WAIT_OBJECT_0)
        return 3;
    const std::string category = CategoryName(tag);
    const int result = role == "writer" ? Write(*board, base, number, category)
                                        : ReadAndCheck(*board, base, number, category);
    UnmapViewOfFile(board);
    CloseHandle(start);
    CloseHandle(mapping);
    return result;
}
