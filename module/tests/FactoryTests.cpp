// The module's factories as the host sees them, and the factory template on
// classes of the test's own.
#include "ObjectFactoryClass.h"
#include "TestPrelude.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// Global allocation in this program, watched so that the factory template's
// use of it can be checked; the module's allocations are not affected.
struct AllocationWatch {
    // One-shot switch that only the nothrow form of operator new reads, so ordinary allocations by
    // strings or vectors neither fail nor use it up.
    bool failNext = false;
    // Written by the nothrow form alone, which is the form CreateObject uses for an object's
    // storage; null after a reset means that no such allocation took place.
    void* lastAllocated = nullptr;
    // Holds just the latest pointer passed to operator delete, so a test has to compare it before
    // anything else is freed.
    void* lastFreed = nullptr;
} g_watch;

} // namespace

// A request for 0 bytes asks malloc for 1, because malloc(0) may return null and that would look
// like a failed allocation.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_watch.failNext) {
        g_watch.failNext = false;
        return nullptr;
    }
    g_watch.lastAllocated = std::malloc(size ? size : 1);
    return g_watch.lastAllocated;
}

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Storage from either form of operator new may arrive here, which is why both take it from malloc.
void operator delete(void* p) noexcept {
    g_watch.lastFreed = p;
    std::free(p);
}

// Forwards so that a sized delete is recorded in the watch too.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace velora {
namespace {

// Turns, for example, "N6velora10CMP3WriterE" into "velora::CMP3Writer". The demangler's buffer
// comes from malloc and so is released with free; if demangling fails, the raw name is returned.
std::string Demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? name.get() : type.name();
}

struct Library {
    explicit Library(const char* file) : handle(LoadLibraryA(file)) {}
    ~Library() { Unload(); }
    // Clearing the handle lets a test unload early: the destructor calls this again and must not
    // release the library a second time.
    void Unload() {
        if (handle)
            FreeLibrary(handle);
        handle = nullptr;
    }
    HMODULE handle;
};

struct WriterFactoryCase {
    const char* className;
    // Computed from the headers as this program compiles them, then compared with the size that
    // the module stored when it was built.
    unsigned long objectSize;
};

// One case per catalogue row, with the size of its writer class.
template <std::size_t... Row>
constexpr std::array<WriterFactoryCase, kWriterCount> FactoryCases(std::index_sequence<Row...>) {
    return {WriterFactoryCase{kComponentCatalogue[Row].className,
                              sizeof(WriterClass<static_cast<WriterKind>(Row)>)}...};
}
constexpr std::array<WriterFactoryCase, kWriterCount> kWriterFactories =
    FactoryCases(std::make_index_sequence<kWriterCount>());

// The order in which the module constructs its factories, which the host
// sees as the order of their announcement.
const char* const kAnnouncementOrder[] = {"CMP3Writer", "CWAVEWriter", "CWMAWriter"};
static_assert(std::size(kAnnouncementOrder) == kWriterCount, "every factory announced");

TEST(ModuleFactories, LoadAnnouncesEachFactoryAndUnloadWithdrawsThemInReverse) {
    host::ClearObservations();
    Library module(velora::test::kModuleFile);
    ASSERT_NE(nullptr, module.handle);
    module.Unload();

    std::vector<std::pair<bool, std::string>> events;
    for (const host::FactoryEvent& event : host::FactoryEvents())
        events.emplace_back(event.announced, event.className);
    std::vector<std::pair<bool, std::string>> expected;
    for (const char* className : kAnnouncementOrder)
        expected.emplace_back(true, className);
    for (auto className = std::rbegin(kAnnouncementOrder);
         className != std::rend(kAnnouncementOrder); ++className)
        expected.emplace_back(false, *className);
    EXPECT_EQ(expected, events);
    EXPECT_TRUE(host::Factories().empty());
}

TEST(ModuleFactories, EachFactoryCarriesItsArgumentsClassConstantAndObjectSize) {
    Library module(velora::test::kModuleFile);
    ASSERT_NE(nullptr, module.handle);
    for (const WriterFactoryCase& c : kWriterFactories) {
        SCOPED_TRACE(c.className);
        CObjectFactory* factory = host::FindFactory(c.className);
        ASSERT_NE(nullptr, factory);
        EXPECT_EQ("Filter", factory->Kind());
        EXPECT_FALSE(factory->Flag());
        EXPECT_EQ(2, factory->FirstNumber());
        EXPECT_EQ(1, factory->SecondNumber());
        EXPECT_EQ("Unspecified description", factory->Description());
        EXPECT_EQ("No usage notes provided", factory->UsageNotes());
        EXPECT_EQ(40u, factory->m_ClassConstant);
        EXPECT_EQ(c.objectSize, factory->m_ObjectSize);
        EXPECT_EQ(std::string("velora::") + c.className, Demangled(factory->GetObjectType()));
    }
}

TEST(ModuleFactories, CreateObjectHandsTheHostTheComponentPartOfANewWriter) {
    Library module(velora::test::kModuleFile);
    ASSERT_NE(nullptr, module.handle);
    CComponent owner("owner");
    for (const WriterFactoryCase& c : kWriterFactories) {
        SCOPED_TRACE(c.className);
        CObjectFactory* factory = host::FindFactory(c.className);
        ASSERT_NE(nullptr, factory);
        host::ClearObservations();
        // Declared inside the loop so that each writer is deleted while its owner still exists and
        // the module holding its code is still loaded.
        std::unique_ptr<CBaseObject> object(factory->CreateObject(&owner));
        ASSERT_NE(nullptr, object);

        auto* component = dynamic_cast<CComponent*>(object.get());
        ASSERT_NE(nullptr, component);
        EXPECT_EQ(object.get(), static_cast<CBaseObject*>(component));
        // dynamic_cast to void* gives the start of the complete object; CComponent is a virtual
        // base placed elsewhere in it, so the two addresses differ.
        EXPECT_NE(dynamic_cast<void*>(object.get()), static_cast<void*>(object.get()))
            << "the host must receive the virtual base, not the start of the writer";
        // Dropping 8 characters removes "velora::", leaving "CMP3Writer" for the first case.
        EXPECT_EQ(c.className, Demangled(typeid(*object)).substr(8));

        std::vector<host::InitializeObjectCall> calls = host::InitializeObjectCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(factory, calls[0].factory);
        EXPECT_EQ(object.get(), calls[0].object);
        EXPECT_EQ(&owner, calls[0].owner);
        EXPECT_EQ(&owner, component->GetOwner());
        EXPECT_EQ(factory, object->GetFactory());
    }
}

struct Probe : public virtual CComponent {
    Probe() : CComponent("Probe") {}
    char payload[13] = {};
};

// The CComponent base is complete when the body throws, so it is destroyed during unwinding,
// before CreateObject catches the exception and frees the storage.
struct ThrowingProbe : public virtual CComponent {
    ThrowingProbe() : CComponent("ThrowingProbe") { throw std::runtime_error("constructor"); }
};

ObjectFactoryClass<Probe> MakeProbeFactory() {
    return ObjectFactoryClass<Probe>("Probe", "Filter", false, 2, 1, "d", "n");
}

TEST(ObjectFactoryClassTemplate, StoresTheClassConstantAndTheObjectSize) {
    ObjectFactoryClass<Probe> factory = MakeProbeFactory();
    EXPECT_EQ(40u, factory.m_ClassConstant);
    EXPECT_EQ(sizeof(Probe), factory.m_ObjectSize);
    EXPECT_EQ(typeid(Probe), factory.GetObjectType());
}

TEST(ObjectFactoryClassTemplate, ThrowingConstructorReleasesTheStorageAndPassesTheException) {
    ObjectFactoryClass<ThrowingProbe> factory("ThrowingProbe", "Filter", false, 2, 1, "d", "n");
    host::ClearObservations();
    // Forgets earlier pointers, so the non-null check below proves that this CreateObject call
    // allocated through the watched operator.
    g_watch = {};
    EXPECT_THROW(static_cast<void>(factory.CreateObject(nullptr)), std::runtime_error);
    ASSERT_NE(nullptr, g_watch.lastAllocated);
    EXPECT_EQ(g_watch.lastAllocated, g_watch.lastFreed);
    EXPECT_TRUE(host::InitializeObjectCalls().empty());
}

TEST(ObjectFactoryClassTemplate, AllocationFailureGivesNullWithoutInitializingAnything) {
    ObjectFactoryClass<Probe> factory = MakeProbeFactory();
    host::ClearObservations();
    g_watch = {};
    // Set after the factory is built, so the next nothrow allocation is the one in CreateObject,
    // which returns before constructing or initializing an object.
    g_watch.failNext = true;
    EXPECT_EQ(nullptr, factory.CreateObject(nullptr));
    EXPECT_TRUE(host::InitializeObjectCalls().empty());
}

} // namespace
} // namespace velora
