// Direct instantiation from component libraries and the list of libraries it
// keeps loaded, each test in its own registry sandbox. Whether a library is
// loaded is asked of the platform's own module lookup. The loaded-library list
// belongs to the module and outlives the tests, so every test leaves the
// libraries it made the module load unloaded again, except the one without
// "DllCanUnloadNow", which stays by design (its test comes last).
#include "velora/VLServices.h"

#include "ComponentLibrary.h"
#include "ImportPatch.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <objidl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

using fixture::kComponentClass;

using velora::test::kComponentRoot;
const std::string kComponentKey = kComponentRoot + "{5B0C8E4D-2F6A-4C1B-9E3D-7A8B6C5D4E3F}";
void* const kUntouched = reinterpret_cast<void*>(0x0BADF00D);

// The libraries that VLCreateInstance frees again after a failure or after
// VLFreeUnusedLibraries; none of them may be loaded between tests.
const char* const kUnloadable[] = {fixture::kWellBehaved,         fixture::kWithoutClassObject,
                                   fixture::kServingAnotherClass, fixture::kNullFactory,
                                   fixture::kLeavingPointers,     fixture::kCallingBack,
                                   fixture::kSlowTeardown};

HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

bool IsLoaded(const char* file) { return GetModuleHandleA(file) != nullptr; }

// The full path of a fixture library, beside this program.
std::string FixturePath(const char* file) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    const std::string path(program, length);
    return path.substr(0, path.rfind('\\') + 1) + file;
}

// The same file under a path of exactly `length` characters, padded with
// ".\" steps (and one doubled backslash for an odd padding).
std::string FixturePathOfLength(const char* file, std::size_t length) {
    const std::string plain = FixturePath(file);
    const std::size_t directory = plain.rfind('\\') + 1;
    const std::size_t padding = length - plain.size();
    std::string steps = padding % 2 ? "\\" : "";
    for (std::size_t step = 0; step < padding / 2; ++step)
        steps += ".\\";
    return plain.substr(0, directory) + steps + plain.substr(directory);
}

void RegisterFile(const std::string& file, const GUID& component = kComponentClass) {
    char guid[40];
    ASSERT_EQ(VLINTRFC_OK, VLConvertCLSIDToString(component, guid, sizeof guid));
    WriteValue(HKEY_LOCAL_MACHINE, kComponentRoot + guid, "File", REG_SZ, file.c_str(),
               static_cast<DWORD>(file.size() + 1));
}

template <typename Function> Function FindExport(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// A thread for work that must not hang: Finish waits a bounded time, and a
// thread still running then (say, deadlocked) cannot be stopped, so the
// whole program ends as a failure.
class BoundedThread {
public:
    explicit BoundedThread(std::function<void()> work) : m_work(std::move(work)) {
        m_thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        EXPECT_NE(nullptr, m_thread);
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;
    ~BoundedThread() { Finish("the thread"); }

    void Finish(const char* what) {
        if (!m_thread)
            return;
        if (WaitForSingleObject(m_thread, kPatience) != WAIT_OBJECT_0) {
            ADD_FAILURE() << what << " did not finish within " << kPatience / 1000 << " s";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        CloseHandle(m_thread);
        m_thread = nullptr;
    }

private:
    static constexpr DWORD kPatience = 30000;

    static DWORD WINAPI Run(void* self) {
        static_cast<BoundedThread*>(self)->m_work();
        return 0;
    }

    std::function<void()> m_work;
    HANDLE m_thread = nullptr;
};

// The hooks of the calling-back library call these; what they do is set by
// the test at hand.
std::atomic<int> s_createdInHooks{0};
HANDLE s_creating = nullptr; // set inside the library's creation
HANDLE s_asking = nullptr;   // set on entering its "DllCanUnloadNow"

void FreeUnusedInHook() { VLFreeUnusedLibraries(); }

// Creates and releases an object of the well-behaved library.
void CreateInHook() {
    IUnknown* object = nullptr;
    if (VLCreateInstance(kComponentClass, nullptr, 0, IID_IUnknown,
                         reinterpret_cast<void**>(&object)) != VLINTRFC_OK ||
        !object)
        return;
    object->Release();
    ++s_createdInHooks;
}

void SignalAsking() { SetEvent(s_asking); }

// Inside the library's creation, with its lock held: waits until another
// thread asks the library whether it can be unloaded, then creates.
void CreateWhileAsked() {
    SetEvent(s_creating);
    WaitForSingleObject(s_asking, 10000);
    CreateInHook();
}

void SetHooks(fixture::Hook unloadQuery, fixture::Hook creation, fixture::Hook unload) {
    const HMODULE library = GetModuleHandleA(fixture::kCallingBack);
    ASSERT_NE(nullptr, library);
    const auto setHooks = FindExport<fixture::SetHooks>(library, "SetHooks");
    ASSERT_NE(nullptr, setHooks);
    setHooks(unloadQuery, creation, unload);
}

tagVLINTRFCRESULT Create(void** object, REFIID iid = IID_IPersist, IUnknown* outer = nullptr,
                         unsigned long classContext = CLSCTX_INPROC_SERVER) {
    return VLCreateInstance(kComponentClass, outer, classContext, iid, object);
}

// An object of the component, released at the end of its scope.
class Instance {
public:
    Instance() { EXPECT_EQ(VLINTRFC_OK, Create(Receive())); }
    explicit Instance(unsigned long classContext) {
        EXPECT_EQ(VLINTRFC_OK, Create(Receive(), IID_IPersist, nullptr, classContext));
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() { Release(); }

    // The object's class, asked through its own code.
    CLSID ClassId() const {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(S_OK, m_object->GetClassID(&clsid));
        return clsid;
    }
    void Release() {
        if (m_object)
            m_object->Release();
        m_object = nullptr;
    }

private:
    void** Receive() { return reinterpret_cast<void**>(&m_object); }

    IPersist* m_object = nullptr;
};

// An outer unknown that a class refusing aggregation never calls.
struct Outer final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Every key the module opens is refused, as for a caller without read access.
LONG WINAPI OpenKeyDenied(HKEY, LPCSTR, DWORD, REGSAM, PHKEY result) {
    *result = nullptr;
    return ERROR_ACCESS_DENIED;
}

class ComponentInstanceTest : public RegistrySandboxTest {
protected:
    void SetUp() override {
        RegistrySandboxTest::SetUp();
        for (const char* file : kUnloadable)
            ASSERT_FALSE(IsLoaded(file)) << file << " left loaded by an earlier test";
    }
};

// First, while the module has listed nothing yet.
TEST_F(ComponentInstanceTest, FreeingWithAnEmptyListLeavesOtherReferencesAlone) {
    const HMODULE own = LoadLibraryA(FixturePath(fixture::kWellBehaved).c_str());
    ASSERT_NE(nullptr, own);
    VLFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(fixture::kWellBehaved));
    FreeLibrary(own);
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

TEST_F(ComponentInstanceTest, AComponentWithoutAUsableFileLoadsNothing) {
    const std::string terminator(1, '\0');
    const std::string tooLong = FixturePathOfLength(fixture::kWellBehaved, 260) + terminator;
    const std::string usable = FixturePath(fixture::kWellBehaved) + terminator;
    const std::string missing = FixturePath("NoSuchLibrary.dll") + terminator;
    const struct {
        const char* what;
        bool componentKey;
        DWORD fileType; // REG_NONE: no "File" value
        const std::string& file;
        tagVLINTRFCRESULT result;
    } cases[] = {
        {"component not registered", false, REG_NONE, usable, VLINTRFC_ERR_NOT_FOUND},
        {"no File value", true, REG_NONE, usable, VLINTRFC_ERR_NOT_FOUND},
        {"File of another type", true, REG_EXPAND_SZ, usable, VLINTRFC_ERR_NOT_FOUND},
        {"File of 261 bytes", true, REG_SZ, tooLong, VLINTRFC_ERR_NOT_FOUND},
        {"File naming no file", true, REG_SZ, missing, VLINTRFC_ERR_LOAD_LIBRARY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE");
        if (c.componentKey)
            WriteValue(HKEY_LOCAL_MACHINE, kComponentKey, nullptr, REG_SZ, "Name", 5);
        if (c.fileType != REG_NONE)
            WriteValue(HKEY_LOCAL_MACHINE, kComponentKey, "File", c.fileType, c.file.data(),
                       static_cast<DWORD>(c.file.size()));
        void* object = kUntouched;
        EXPECT_EQ(c.result, Create(&object));
        EXPECT_EQ(nullptr, object);
        EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
    }
}

TEST_F(ComponentInstanceTest, ArgumentAndLookupFailuresComeBeforeLoading) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, Create(nullptr));
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));

    void* object = kUntouched;
    {
        GuidTextFails fails(Module());
        EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID, Create(&object));
    }
    EXPECT_EQ(nullptr, object);
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));

    ImportPatch denied(Module(), "advapi32.dll", "RegOpenKeyExA",
                       reinterpret_cast<void*>(&OpenKeyDenied));
    object = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, Create(&object));
    EXPECT_EQ(nullptr, object);
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

TEST_F(ComponentInstanceTest, EveryFailingLibraryIsFreedAgain) {
    Outer outer;
    const struct {
        const char* what;
        const char* file;
        const IID* iid;
        IUnknown* outer;
        tagVLINTRFCRESULT result;
    } cases[] = {
        {"no DllGetClassObject", fixture::kWithoutClassObject, &IID_IPersist, nullptr,
         VLINTRFC_ERR_NO_CLASS_OBJECT_EXPORT},
        {"class not served", fixture::kServingAnotherClass, &IID_IPersist, nullptr,
         VLINTRFC_ERR_GET_CLASS_OBJECT},
        {"success without a factory", fixture::kNullFactory, &IID_IPersist, nullptr,
         VLINTRFC_ERR_GET_CLASS_OBJECT},
        {"interface not offered", fixture::kWellBehaved, &IID_IStream, nullptr,
         VLINTRFC_ERR_CREATE_INSTANCE},
        {"aggregation refused", fixture::kWellBehaved, &IID_IUnknown, &outer,
         VLINTRFC_ERR_CREATE_INSTANCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterFile(FixturePath(c.file));
        void* object = kUntouched;
        EXPECT_EQ(c.result, Create(&object, *c.iid, c.outer));
        EXPECT_EQ(nullptr, object);
        EXPECT_FALSE(IsLoaded(c.file));
    }
}

// With a reference of its own, the test can ask the library afterwards: it
// may be unloaded (the factory was released) and one FreeLibrary unloads it
// (the failed call took no reference with it).
TEST_F(ComponentInstanceTest, AFailedCreationReleasesTheFactoryAndItsReference) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    const HMODULE own = LoadLibraryA(FixturePath(fixture::kWellBehaved).c_str());
    ASSERT_NE(nullptr, own);
    void* object = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_CREATE_INSTANCE, Create(&object, IID_IStream));
    const auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(own, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnloadNow);
    EXPECT_EQ(S_OK, canUnloadNow());
    FreeLibrary(own);
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

TEST_F(ComponentInstanceTest, AFileOfTheFullBufferSizeIsUsed) {
    const std::string longest = FixturePathOfLength(fixture::kWellBehaved, 259);
    ASSERT_EQ(259u, longest.size());
    RegisterFile(longest);
    {
        Instance instance;
        EXPECT_TRUE(IsEqualCLSID(kComponentClass, instance.ClassId()));
        EXPECT_TRUE(IsLoaded(fixture::kWellBehaved));
    }
    VLFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

TEST_F(ComponentInstanceTest, TwoCreationsAreTwoEntriesFreedInOnePass) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    Instance first;
    Instance second;
    first.Release();
    VLFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(fixture::kWellBehaved)) << "an object is still alive";
    EXPECT_TRUE(IsEqualCLSID(kComponentClass, second.ClassId()));
    second.Release();
    VLFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

TEST_F(ComponentInstanceTest, TheClassContextMakesNoDifference) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    const unsigned long contexts[] = {0, CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER,
                                      CLSCTX_REMOTE_SERVER};
    for (unsigned long context : contexts) {
        SCOPED_TRACE(context);
        {
            Instance instance(context);
            EXPECT_TRUE(IsEqualCLSID(kComponentClass, instance.ClassId()));
        }
        VLFreeUnusedLibraries();
        EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
    }
}

// Creations and passes on several threads at once: every reference taken is
// listed once and freed once, so the library is unloaded at the end.
VELORA_THREADED_TEST_F(ComponentInstanceTest, CreationAndFreeingFromSeveralThreads) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                IUnknown* object = nullptr;
                if (Create(reinterpret_cast<void**>(&object), IID_IUnknown) == VLINTRFC_OK &&
                    object) {
                    ++created;
                    object->Release();
                }
                VLFreeUnusedLibraries();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(kThreads * kRounds, created.load());
    VLFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

// Whatever a failed call leaves in its receiver was not handed out: it is
// neither released nor called through. The test's own reference keeps the
// library loaded to be asked afterwards; one FreeLibrary then unloads it,
// so every failed call freed the reference it took.
TEST_F(ComponentInstanceTest, WhatAFailedCallLeavesBehindIsNeitherReleasedNorUsed) {
    const std::string file = FixturePath(fixture::kLeavingPointers);
    const HMODULE own = LoadLibraryA(file.c_str());
    ASSERT_NE(nullptr, own);
    const auto keptReferences =
        FindExport<fixture::LeftoverFactoryReferences>(own, "LeftoverFactoryReferences");
    ASSERT_NE(nullptr, keptReferences);
    const struct {
        const char* what;
        const GUID* component;
        const IID* iid;
        tagVLINTRFCRESULT result;
        void* object;
    } cases[] = {
        {"class object fails, leaving a factory the library keeps", &fixture::kLeavesValidFactory,
         &IID_IPersist, VLINTRFC_ERR_GET_CLASS_OBJECT, nullptr},
        {"class object fails, leaving garbage", &fixture::kLeavesGarbage, &IID_IPersist,
         VLINTRFC_ERR_GET_CLASS_OBJECT, nullptr},
        {"creation fails, leaving garbage", &kComponentClass, &IID_IStream,
         VLINTRFC_ERR_CREATE_INSTANCE, fixture::kGarbagePointer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterFile(file, *c.component);
        void* object = kUntouched;
        EXPECT_EQ(c.result, VLCreateInstance(*c.component, nullptr, 0, *c.iid, &object));
        EXPECT_EQ(c.object, object) << "null, or what the factory left";
        EXPECT_EQ(1u, keptReferences()) << "the library's own reference";
    }
    FreeLibrary(own);
    EXPECT_FALSE(IsLoaded(fixture::kLeavingPointers));
}

// A library that calls back into the services while it is asked whether it
// can be unloaded, or while it is being unloaded, is asked and freed as any
// other: no call waits for itself.
VELORA_THREADED_TEST_F(ComponentInstanceTest, ALibraryCallingBackWhileAskedOrUnloadedIsFreed) {
    RegisterFile(FixturePath(fixture::kCallingBack), fixture::kCallingBackClass);
    RegisterFile(FixturePath(fixture::kWellBehaved));
    const struct {
        const char* what;
        fixture::Hook unloadQuery;
        fixture::Hook unload;
        int created;
    } cases[] = {
        {"DllCanUnloadNow frees unused libraries", &FreeUnusedInHook, nullptr, 0},
        // Asked twice, the delay apart, before it is freed.
        {"DllCanUnloadNow creates an object", &CreateInHook, nullptr, 2},
        {"unloading frees unused libraries", nullptr, &FreeUnusedInHook, 0},
        {"unloading creates an object", nullptr, &CreateInHook, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_createdInHooks = 0;
        IUnknown* object = nullptr;
        ASSERT_EQ(VLINTRFC_OK, VLCreateInstance(fixture::kCallingBackClass, nullptr, 0,
                                                IID_IUnknown, reinterpret_cast<void**>(&object)));
        object->Release();
        SetHooks(c.unloadQuery, nullptr, c.unload);
        BoundedThread([] { VLFreeUnusedLibraries(); }).Finish(c.what);
        EXPECT_FALSE(IsLoaded(fixture::kCallingBack));
        EXPECT_EQ(c.created, s_createdInHooks.load());
        VLFreeUnusedLibraries();
        EXPECT_FALSE(IsLoaded(fixture::kWellBehaved)) << "the object created in the hook is gone";
    }
}

// One thread creates an object of the calling-back library; inside that
// creation, holding the library's lock, it waits for another thread to ask
// the library whether it can be unloaded (the library then waits for its
// lock) and creates an object of another library. Both calls finish, and
// nothing is freed while in use: the objects work, and once released one
// pass frees both libraries.
VELORA_THREADED_TEST_F(ComponentInstanceTest,
                       AnUnloadQueryWaitingForAnotherThreadsCreationDoesNotHang) {
    RegisterFile(FixturePath(fixture::kCallingBack), fixture::kCallingBackClass);
    RegisterFile(FixturePath(fixture::kWellBehaved));
    IPersist* listed = nullptr;
    ASSERT_EQ(VLINTRFC_OK, VLCreateInstance(fixture::kCallingBackClass, nullptr, 0, IID_IPersist,
                                            reinterpret_cast<void**>(&listed)));
    s_creating = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    s_asking = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    s_createdInHooks = 0;
    SetHooks(&SignalAsking, &CreateWhileAsked, nullptr);

    IPersist* created = nullptr;
    tagVLINTRFCRESULT result = VLINTRFC_ERR_REGISTRY;
    BoundedThread creator([&] {
        result = VLCreateInstance(fixture::kCallingBackClass, nullptr, 0, IID_IPersist,
                                  reinterpret_cast<void**>(&created));
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s_creating, 30000));
    BoundedThread freer([] { VLFreeUnusedLibraries(); });
    freer.Finish("VLFreeUnusedLibraries");
    creator.Finish("VLCreateInstance");

    ASSERT_EQ(VLINTRFC_OK, result);
    EXPECT_EQ(1, s_createdInHooks.load());
    SetHooks(nullptr, nullptr, nullptr);
    for (IPersist* object : {listed, created}) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(S_OK, object->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualCLSID(fixture::kCallingBackClass, clsid));
        object->Release();
    }
    VLFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(fixture::kCallingBack));
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
    CloseHandle(s_creating);
    CloseHandle(s_asking);
}

// Threads release their last objects of a library that runs on in its own
// code for 2 ms after each last release, while another thread frees unused
// libraries all along: "DllCanUnloadNow" answers S_OK as soon as the count is
// 0, so a library freed on that first answer is unmapped under a returning
// thread, which faults. Every creation is listed and freed in the end.
VELORA_THREADED_TEST_F(ComponentInstanceTest,
                       ThreadsReturningFromTheirLastReleaseKeepTheLibraryMapped) {
    RegisterFile(FixturePath(fixture::kSlowTeardown));
    constexpr int kCreators = 8;
    constexpr int kRounds = 60;
    std::atomic<int> creatorsLeft{kCreators};
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kCreators; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                IUnknown* object = nullptr;
                if (Create(reinterpret_cast<void**>(&object), IID_IUnknown) == VLINTRFC_OK) {
                    ++created;
                    object->Release();
                }
                if (round % 8 == 7)
                    Sleep(150); // all quiet at times, so that passes find it unused
            }
            --creatorsLeft;
        });
    threads.emplace_back([&] {
        while (creatorsLeft > 0)
            VLFreeUnusedLibraries();
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(kCreators * kRounds, created.load());
    VLFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(fixture::kSlowTeardown));
}

// The module's operator new, as libstdc++ exports it for this architecture.
constexpr const char* kOperatorNew = sizeof(std::size_t) == 8 ? "_Znwy" : "_Znwj";

void* NoMemory(std::size_t) { throw std::bad_alloc(); }

// The list entry is allocated before the library is loaded: without memory
// for it nothing is loaded and the call fails; a success is always listed,
// so one pass frees the library after the object is gone.
TEST_F(ComponentInstanceTest, NoMemoryForTheListEntryFailsBeforeLoading) {
    RegisterFile(FixturePath(fixture::kWellBehaved));
    {
        const ImportPatch noMemory(Module(), "libstdc++-6.dll", kOperatorNew,
                                   reinterpret_cast<void*>(&NoMemory));
        void* object = kUntouched;
        EXPECT_EQ(VLINTRFC_ERR_LOAD_LIBRARY, Create(&object));
        EXPECT_EQ(nullptr, object);
        EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
    }
    { Instance instance; }
    VLFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(fixture::kWellBehaved));
}

// Last: the module keeps this library for as long as it is loaded itself.
TEST_F(ComponentInstanceTest, ALibraryWithoutCanUnloadNowStaysLoaded) {
    RegisterFile(FixturePath(fixture::kWithoutCanUnload));
    {
        Instance instance;
        EXPECT_TRUE(IsEqualCLSID(kComponentClass, instance.ClassId()));
    }
    VLFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(fixture::kWithoutCanUnload));
}

} // namespace
} // namespace velora::test
