// One worker process of the concurrency test: 8 threads at once register and
// unregister components of their own, enumerate the category, create and
// free component instances, save and read property values, map object
// names to identifiers, read and write profile values and construct format
// messages. Usage:
//   ConcurrencyWorker.exe <process> <machine key> <user key> <component>
// with the two scratch keys below HKEY_CURRENT_USER that stand in for
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, and the GUID text of a
// registered component library. Exits 0 when every step gave what it must.
#include "ConcurrencyWork.h"

#include "velora/VLServices.h"
#include "velora/WriterFormatMessage.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace velora::test::concurrency;

namespace {

// Runs the services from several threads against HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
// redirected to scratch keys. Each thread has its own components, profile file and list of message
// IDs, while the category, the component library and the redirected keys are shared. A failed step
// is counted and printed but does not stop its thread, and main turns the count into the exit
// code. The redirection must be in place before the first thread starts and last until all have
// been joined.
std::atomic<int> g_failures{0};
std::mutex g_reportLock;

// The code can be VLINTRFC_OK here: callers also report a call that succeeded but returned the
// wrong data. The counter is atomic, so the lock is needed only for the output.
void Fail(int thread, const char* what, long code) {
    ++g_failures;
    std::lock_guard<std::mutex> lock(g_reportLock);
    std::fprintf(stderr, "thread %d: %s gave %ld\n", thread, what, code);
}

// Ends the process with 2 on failure, which is acceptable because main calls it before any thread
// exists.
HKEY OpenScratch(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(2);
    }
    return key;
}

// Property values and an object identifier of the thread's own component.
void UseObjects(int thread, const GUID& component, const std::string& name) {
    // The thread number in the last byte makes the value differ between threads: thread 5 saves 1,
    // 2, 3, 5, so reading another thread's value fails the comparison.
    unsigned char saved[4] = {1, 2, 3, static_cast<unsigned char>(thread)};
    long code = VLSaveComponentPropertyValue(component, "Property", VLVALUETYPE_BINARY, saved, 4);
    if (code != VLINTRFC_OK)
        Fail(thread, "VLSaveComponentPropertyValue", code);
    // The buffer is larger than the value, so a size of 4 must come from the call and not from the
    // capacity passed in.
    unsigned char read[8] = {};
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    code = VLRetrieveComponentPropertyValue(component, "Property", &type, read, sizeof read, &size);
    if (code != VLINTRFC_OK || size != 4 || std::memcmp(read, saved, 4) != 0)
        Fail(thread, "VLRetrieveComponentPropertyValue", code);

    GUID id{};
    const std::string object = name + " object";
    if ((code = VLGenerateObjectID(component, object.c_str(), &id, 0)) != VLINTRFC_OK)
        Fail(thread, "VLGenerateObjectID", code);
    const tagVLCLIENTID client = {"Concurrency Client"};
    // Saves and reads the same setting under the same identifier twice, with perUser 0 and then 1.
    for (int perUser = 0; perUser < 2; ++perUser) {
        code = VLSaveObjectPropertyValue(component, id, client, perUser, "Setting",
                                         VLVALUETYPE_BINARY, saved, 4);
        if (code != VLINTRFC_OK)
            Fail(thread, "VLSaveObjectPropertyValue", code);
        // Cleared so that the 4 left by an earlier read cannot pass for this one's result.
        size = 0;
        code = VLRetrieveObjectPropertyValue(component, id, client, perUser, 0, "Setting", &type,
                                             read, sizeof read, &size);
        if (code != VLINTRFC_OK || size != 4 || std::memcmp(read, saved, 4) != 0)
            Fail(thread, "VLRetrieveObjectPropertyValue", code);
    }
    GUID again{};
    // The same component and name must give the same identifier, not a fresh one.
    if ((code = VLGenerateObjectID(component, object.c_str(), &again, 0)) != VLINTRFC_OK ||
        again != id)
        Fail(thread, "VLGenerateObjectID (the same name again)", code);
    char key[64];
    // The way back, from identifier to name. A text such as "Component 1.2.0 object" fits the 64
    // bytes easily.
    if ((code = VLGetObjectKey(component, id, key, sizeof key, nullptr)) != VLINTRFC_OK ||
        object != key)
        Fail(thread, "VLGetObjectKey", code);
}

// The body of one thread. It appends to messageIds without a lock, because main hands each thread
// a different vector.
void Work(int process, int thread, const GUID& library, std::vector<int>& messageIds) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    char iniFile[MAX_PATH];
    GetTempPathA(MAX_PATH, iniFile);
    // Process ID and thread number together give each thread a file of its own. The name is
    // appended to the temporary path, within the space that path leaves.
    std::snprintf(iniFile + std::strlen(iniFile), MAX_PATH - std::strlen(iniFile),
                  "VeloraConcurrency-%lu-%d.ini", GetCurrentProcessId(), thread);
    for (int index = 0; index < kComponentsPerThread; ++index) {
        const GUID component = Component(process, thread, index);
        const std::string name = FriendlyName(process, thread, index);
        long code = VLRegisterServer(module, component, name.c_str(), kCategory, nullptr, nullptr);
        if (code != VLINTRFC_OK)
            Fail(thread, "VLRegisterServer", code);
        if (!StaysRegistered(index) &&
            (code = VLUnregisterServer(component, kCategory, nullptr, nullptr)) != VLINTRFC_OK)
            Fail(thread, "VLUnregisterServer", code);

        // Others register and unregister meanwhile: a fill call may find the
        // category shorter than its count said, which it reports as not found.
        unsigned long count = 0;
        if ((code = VLEnumComponents(kCategory, nullptr, &count)) != VLINTRFC_OK)
            Fail(thread, "VLEnumComponents (count)", code);
        // Eight spare places allow for components that others register between the two calls: a
        // count of 10 gives room for 18. They also keep the buffer non-empty when the count is 0.
        std::vector<GUID> found(count + 8);
        unsigned long capacity = static_cast<unsigned long>(found.size());
        code = VLEnumComponents(kCategory, found.data(), &capacity);
        if (code != VLINTRFC_OK && code != VLINTRFC_ERR_NOT_FOUND)
            Fail(thread, "VLEnumComponents (fill)", code);
        char friendly[64];
        // For an odd index success would be the failure: the component was unregistered above, so
        // its name must not be found.
        if ((code = VLGetComponentFriendlyName(component, friendly, sizeof friendly, nullptr)) !=
            (StaysRegistered(index) ? VLINTRFC_OK : VLINTRFC_ERR_NOT_FOUND))
            Fail(thread, "VLGetComponentFriendlyName", code);

        IUnknown* object = nullptr;
        code = VLCreateInstance(library, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
        if (code != VLINTRFC_OK || !object)
            Fail(thread, "VLCreateInstance", code);
        // Released before the call below, so that this thread's own instance no longer keeps the
        // library in use. Other threads may still hold theirs at that moment.
        if (object)
            object->Release();
        VLFreeUnusedLibraries();

        const std::string value = name + " value";
        if ((code = VLSetIniFileStringValueData(iniFile, "Values", name.c_str(), value.c_str())) !=
            VLINTRFC_OK)
            Fail(thread, "VLSetIniFileStringValueData", code);
        char read[64];
        if ((code = VLGetIniFileStringValueData(iniFile, "Values", name.c_str(), read, sizeof read,
                                                nullptr)) != VLINTRFC_OK ||
            value != read)
            Fail(thread, "VLGetIniFileStringValueData", code);

        // Only for indexes 0, 2 and 4, whose components are still registered.
        if (StaysRegistered(index))
            UseObjects(thread, component, name);

        // The division rounds down: 200 / 6 is 33, so a thread makes 198 messages and the process
        // 1584.
        for (int i = 0; i < kMessagesPerThread / kComponentsPerThread; ++i) {
            velora::WriterFormatMessage message;
            messageIds.push_back(message.GetMessageId());
        }
    }
    DeleteFileA(iniFile);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s process machine-key user-key component\n", argv[0]);
        return 2;
    }
    const int process = std::atoi(argv[1]);
    wchar_t libraryText[40];
    // CLSIDFromString takes wide text. A GUID in braces has 38 characters, which with the null
    // fits the 40 places.
    MultiByteToWideChar(CP_ACP, 0, argv[4], -1, libraryText, 40);
    GUID library;
    if (FAILED(CLSIDFromString(libraryText, &library)))
        return 2;
    const HKEY machine = OpenScratch(argv[2]);
    const HKEY user = OpenScratch(argv[3]);
    // Both scratch keys are opened before this point, because their paths are relative to the real
    // HKEY_CURRENT_USER and would be looked up below the scratch key once it is redirected.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine);
    RegOverridePredefKey(HKEY_CURRENT_USER, user);

    // Sized in full before the first thread starts: growing it later would move the vectors that
    // running threads refer to.
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(Work, process, thread, std::cref(library), std::ref(ids[thread]));
    for (std::thread& thread : threads)
        thread.join();

    // Message IDs must differ across all threads of this process. A set drops duplicates, so one
    // repeated ID among 1584 leaves 1583 and the sizes disagree. Reading the lists needs no lock
    // after the joins.
    std::set<int> unique;
    std::size_t total = 0;
    for (const std::vector<int>& threadIds : ids) {
        unique.insert(threadIds.begin(), threadIds.end());
        total += threadIds.size();
    }
    if (unique.size() != total) {
        std::fprintf(stderr, "%zu message IDs, %zu distinct\n", total, unique.size());
        ++g_failures;
    }
    // A null key ends the redirection and restores the predefined key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(machine);
    RegCloseKey(user);
    // Any number of failures becomes 1, which keeps it apart from the 2 for bad arguments or
    // set-up.
    return g_failures == 0 ? 0 : 1;
}
