// Writers created through the module's factories and initialised by the host
// against the encoder-filter fixture.
#include "ComTestSupport.h"
#include "GuidText.h"
#include "ImportPatch.h"
#include "ModuleUnderTest.h"

#include "Catalogue.h"
#include "ThreadedTest.h"
#include "velora/EncoderInterfaces.h"

#include <objbase.h>

#include <thread>

namespace velora::test {
namespace {

// Google Test builds a new object of this class for each test, so no test inherits another's
// module. The tests built on it create writers by class name and judge them by the fixture's
// recorded calls and its count of live objects.
class WriterInitialize : public EncoderFixtureTest {
protected:
    // As a member it outlives the writers, which are locals of the test bodies and so are
    // destroyed first.
    LoadedModule m_module;
};

// Index of the first such call at or after `from`; calls.size() if none.
size_t IndexOf(const std::vector<fixture::Call>& calls, const std::string& method,
               const std::string& iface, size_t from = 0) {
    // A start at or past the end skips the loop and gives calls.size(). A failed search can
    // therefore feed the next one as `from`, and the failure carries through.
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].method == method && calls[i].iface == iface)
            return i;
    return calls.size();
}

bool IsQueryFor(const fixture::Call& call, REFIID iid) {
    return call.method == "QueryInterface" && call.iid == iid;
}

// The writer's load-failure text: the catalogue's message, then the cause
// and the remedy.
std::string ClassOf(const ComponentIdentity& entry) {
    return "encoder filter class " + GuidText(entry.componentId);
}

// The tests append this to the cause, which brings its own separator: " is not registered; " runs
// straight into "register the encoder filter's server".
const std::string kRegisterAdvice =
    "register the encoder filter's server with regsvr32 (the reference filter: regsvr32 "
    "EncoderFixture.dll)";

// Runs Initialize and returns the CExcept it threw; fails the test if none.
CExcept InitializeExpectingFailure(const HostedObject& writer) {
    try {
        host::InitializeComponent(writer.get());
    } catch (const CExcept& failure) {
        // Returned by value, because the caught object ends with the handler. Exceptions of other
        // types pass through to the test framework.
        return failure;
    }
    // FAIL() would not compile here, since it returns without a value. ADD_FAILURE records the
    // failure and lets the function go on to return the empty exception below.
    ADD_FAILURE() << "Initialize did not throw";
    return CExcept("", nullptr, "");
}

TEST_F(WriterInitialize, FreshWriterHasItsCatalogueIdentityAndNoEncoderFilter) {
    for (const ComponentIdentity& entry : kComponentCatalogue) {
        SCOPED_TRACE(entry.className);
        HostedObject writer = CreateThroughFactory(entry.className);
        ASSERT_NE(nullptr, writer);
        CDirectShowFilter& filter = AsFilter(writer);
        EXPECT_EQ("Unspecified", writer->GetName());
        EXPECT_EQ(entry.filterName, filter.GetFilterName());
        EXPECT_EQ(nullptr, filter.GetIBaseFilter());
        EXPECT_FALSE(filter.QueryFilterFlag());
    }
    // The log is read once after the loop, so it covers construction, the getters and the
    // destruction of the writers for the whole catalogue.
    EXPECT_TRUE(fixture::Calls().empty()) << "construction must not create the encoder filter";
}

// The message is the catalogue's text as it stands; the detail names the
// encoder filter's class and what to do about it.
TEST_F(WriterInitialize, FilterThatCannotBeCreatedThrowsTheWritersLoadFailure) {
    const struct {
        fixture::Creation creation;
        const char* cause; // after the class
    } cases[] = {
        {fixture::Creation::NotRegistered, " is not registered; "},
        {fixture::Creation::NullPointer, " gave no IBaseFilter"},
    };
    for (const auto& failureCase : cases) {
        fixture::Configure({true, true, failureCase.creation});
        for (const ComponentIdentity& entry : kComponentCatalogue) {
            SCOPED_TRACE(entry.className);
            HostedObject writer = CreateThroughFactory(entry.className);
            ASSERT_NE(nullptr, writer);
            CExcept failure = InitializeExpectingFailure(writer);
            // Advice is expected only for the unregistered class. With NullPointer the detail must
            // end right after " gave no IBaseFilter".
            const std::string advice =
                failureCase.creation == fixture::Creation::NotRegistered ? kRegisterAdvice : "";
            EXPECT_EQ(entry.loadFailureMessage, failure.MessageText());
            EXPECT_STREQ(entry.loadFailureMessage, failure.WhatAsString());
            // The exception must name as its source the very writer whose Initialize failed.
            EXPECT_EQ(dynamic_cast<const CComponent*>(writer.get()), failure.GetSource());
            EXPECT_EQ(ClassOf(entry) + failureCase.cause + advice, failure.GetDetail());
            // A failed Initialize leaves the writer as it was after construction: no filter and no
            // query flag.
            EXPECT_EQ(nullptr, AsFilter(writer).GetIBaseFilter());
            EXPECT_FALSE(AsFilter(writer).QueryFilterFlag());
        }
    }
    EXPECT_EQ(0, fixture::LiveObjects());
}

TEST_F(WriterInitialize, LoadFailureThrownInTheModuleIsCaughtAsTheHostBaseObject) {
    fixture::Configure({true, true, fixture::Creation::NotRegistered});
    HostedObject writer = CreateThroughFactory("CWAVEWriter");
    ASSERT_NE(nullptr, writer);
    try {
        host::InitializeComponent(writer.get());
        // FAIL() normally returns from the test instead of throwing, so the handler below does not
        // swallow it.
        FAIL() << "Initialize did not throw";
    } catch (const CBaseObject& failure) {
        // The catch is by reference, which keeps the thrown object's dynamic type. The cast works
        // only if the module and this program agree on the type information of CExcept.
        const auto* except = dynamic_cast<const CExcept*>(&failure);
        ASSERT_NE(nullptr, except);
        // The texts are spelled out here, including the class identifier, so a changed catalogue
        // entry shows up as a failure.
        EXPECT_STREQ("Could not load WAVEWriter filter", except->WhatAsString());
        EXPECT_EQ("encoder filter class {10F42382-9799-449B-8D98-492087050256} is not "
                  "registered; " +
                      kRegisterAdvice,
                  except->GetDetail());
    }
}

TEST_F(WriterInitialize, SetupIsCalledOnceWithOneAndReleasedBeforeTheBaseTakesTheFilter) {
    for (const ComponentIdentity& entry : kComponentCatalogue) {
        SCOPED_TRACE(entry.className);
        // Clears the calls of the previous catalogue entry; otherwise the second pass would count
        // two Setup calls.
        fixture::Reset();
        HostedObject writer = CreateThroughFactory(entry.className);
        ASSERT_NE(nullptr, writer);
        host::InitializeComponent(writer.get());
        ASSERT_NE(nullptr, AsFilter(writer).GetIBaseFilter());

        // Copied while the writer is alive, so the last entry is the end of Initialize and not a
        // release from the writer's destruction.
        std::vector<fixture::Call> calls = fixture::Calls();
        std::vector<fixture::Call> setups = fixture::CallsOf("Setup");
        ASSERT_EQ(1u, setups.size());
        EXPECT_EQ(1u, setups[0].value);
        size_t setup = IndexOf(calls, "Setup", "IEncoderSetup");
        size_t setupReleased = IndexOf(calls, "Release", "IEncoderSetup");
        // The search starts at the setup release, so earlier AddRef calls on the filter are
        // ignored. If that release is missing, setupReleased equals calls.size(): the next check
        // still passes, but this search finds nothing and the ASSERT stops the test before calls
        // is indexed out of range.
        size_t baseTakesFilter = IndexOf(calls, "AddRef", "IBaseFilter", setupReleased);
        EXPECT_LT(setup, setupReleased);
        ASSERT_LT(baseTakesFilter, calls.size()) << "SetIBaseFilter came before the setup release";
        // Two references at this point are the one from creation and the one the base just took.
        // The release that must follow as the very next call brings the count to 1.
        EXPECT_EQ(2, calls[baseTakesFilter].refsAfter);
        EXPECT_EQ(baseTakesFilter + 1, IndexOf(calls, "Release", "IBaseFilter", baseTakesFilter))
            << "the creation reference is dropped right after the base took its own";
        EXPECT_EQ(1, calls.back().refsAfter) << "only the graph base may hold the filter";

        writer.reset();
        EXPECT_EQ(0, fixture::LiveObjects());
    }
}

// Also when the refused query leaves a pointer behind: a failed query hands
// out no reference, so there is nothing to call and nothing to release.
TEST_F(WriterInitialize, FilterWithoutSetupInterfaceIsWrappedAllTheSame) {
    for (bool refusalLeavesPointer : {false, true}) {
        SCOPED_TRACE(refusalLeavesPointer ? "pointer left" : "null left");
        fixture::Reset();
        // The first flag takes the setup interface away; the last chooses whether the refused
        // query leaves a pointer in the receiver.
        fixture::Configure({false, true, fixture::Creation::Normal, refusalLeavesPointer});
        HostedObject writer = CreateThroughFactory("CMP3Writer");
        ASSERT_NE(nullptr, writer);
        host::InitializeComponent(writer.get());

        EXPECT_NE(nullptr, AsFilter(writer).GetIBaseFilter());
        EXPECT_TRUE(fixture::CallsOf("Setup").empty());
        std::vector<fixture::Call> queries = fixture::CallsOf("QueryInterface");
        ASSERT_FALSE(queries.empty());
        bool askedForSetup = false;
        // Other queries may be logged too, so one refused request for the setup interface is
        // enough.
        for (const fixture::Call& query : queries)
            askedForSetup =
                askedForSetup || (IsQueryFor(query, IID_IEncoderSetup) && !query.granted);
        EXPECT_TRUE(askedForSetup);
        const std::vector<fixture::Call> calls = fixture::Calls();
        // An index equal to the size means that no such release was logged.
        EXPECT_EQ(calls.size(), IndexOf(calls, "Release", "IEncoderSetup"))
            << "a refused query is not released";
        EXPECT_EQ(1, calls.back().refsAfter);
        writer.reset();
        EXPECT_EQ(0, fixture::LiveObjects());
    }
}

// The replacement below must match CoCreateInstance's signature and has no parameter for context,
// so it shares these variables with its test.
decltype(&CoCreateInstance) s_coCreateInstance = nullptr;
IUnknown* s_leftBehind = nullptr;
size_t s_callsOfCreation = 0;

// Creates the object and then reports failure with the pointer still set.
HRESULT WINAPI CreationFailsLeavingItsObject(REFCLSID clsid, LPUNKNOWN outer, DWORD context,
                                             REFIID iid, LPVOID* out) {
    // The real function runs first, so a live object with one reference exists when failure is
    // reported. s_coCreateInstance must be set before this is called.
    if (SUCCEEDED(s_coCreateInstance(clsid, outer, context, iid, out)))
        s_leftBehind = static_cast<IUnknown*>(*out);
    // Marks the log's length after creation, so that any later call on the object can be detected.
    s_callsOfCreation = fixture::Calls().size();
    return E_FAIL;
}

TEST_F(WriterInitialize, FailedCreationIsNotReleasedWhateverItLeftInTheReceiver) {
    s_leftBehind = nullptr;
    HostedObject writer = CreateThroughFactory("CWMAWriter");
    ASSERT_NE(nullptr, writer);
    {
        ImportPatch patch(m_module.Handle(), "ole32.dll", "CoCreateInstance",
                          reinterpret_cast<void*>(&CreationFailsLeavingItsObject));
        ASSERT_TRUE(patch.Applied());
        // Must come before Initialize, because the replacement creates its object through this
        // pointer.
        s_coCreateInstance = patch.Original<decltype(&CoCreateInstance)>();
        CExcept failure = InitializeExpectingFailure(writer);
        EXPECT_EQ(CatalogueEntry(WriterKind::WMA).loadFailureMessage, failure.MessageText());
        // 0x80004005 is the E_FAIL that the replacement returns.
        EXPECT_EQ(ClassOf(CatalogueEntry(WriterKind::WMA)) +
                      " could not be created (0x80004005); check that its server file exists "
                      "and is of this process's architecture, or " +
                      kRegisterAdvice,
                  failure.GetDetail());
    }
    ASSERT_NE(nullptr, s_leftBehind);
    EXPECT_EQ(nullptr, AsFilter(writer).GetIBaseFilter());
    EXPECT_EQ(s_callsOfCreation, fixture::Calls().size()) << "nothing happens before the throw";
    // The one live object is the one left behind. Had the module released it, the count would be 0
    // and the Release below would touch a destroyed object.
    EXPECT_EQ(1, fixture::LiveObjects());
    // The test owns this reference and gives it back. The writer is still alive, so the zero that
    // follows does not depend on its destructor.
    s_leftBehind->Release();
    EXPECT_EQ(0, fixture::LiveObjects());
}

TEST_F(WriterInitialize, GraphOperationsReachTheWrappedEncoderFilter) {
    HostedObject writer = CreateThroughFactory("CWMAWriter");
    ASSERT_NE(nullptr, writer);
    host::InitializeComponent(writer.get());
    CDirectShowFilter& filter = AsFilter(writer);
    EXPECT_EQ(S_OK, filter.Run(0.5));
    EXPECT_EQ(S_OK, filter.Pause());
    EXPECT_EQ(S_OK, filter.Stop());
    // One logged call for each operation shows that it was forwarded once, which the S_OK results
    // alone would not prove.
    EXPECT_EQ(1u, fixture::CallsOf("Run").size());
    EXPECT_EQ(1u, fixture::CallsOf("Pause").size());
    EXPECT_EQ(1u, fixture::CallsOf("Stop").size());
    EXPECT_EQ(filter.GetIBaseFilter(), filter.GetImplementation());
}

// No apartment on the thread (nor anywhere in the process): CoCreateInstance
// cannot work, and Initialize reports it as the writer's load failure.
VELORA_THREADED_TEST(WriterInitializeWithoutCom, ThreadWithoutComThrowsTheLoadFailure) {
    // This test does not use the class above, so it registers the filter and loads the module
    // itself. With the class registered, a missing registration cannot be the cause of the
    // failure.
    ASSERT_EQ(S_OK, fixture::Register());
    LoadedModule module;
    HostedObject writer = CreateThroughFactory("CMP3Writer");
    ASSERT_NE(nullptr, writer);
    std::string message;
    std::string detail;
    // The exception is caught inside the worker, since one that escapes a thread's function
    // terminates the process. Without a throw both strings stay empty and the comparisons fail.
    std::thread worker([&] {
        try {
            host::InitializeComponent(writer.get());
        } catch (const CExcept& failure) {
            message = failure.MessageText();
            detail = failure.GetDetail();
        }
    });
    // Joining first makes it safe to read the strings the worker wrote without a lock.
    worker.join();
    EXPECT_EQ("Could not load MP3 Writer filter", message);
    // 0x800401F0 is CO_E_NOTINITIALIZED; the detail gives this cause instead of the registration
    // advice.
    EXPECT_EQ("COM is not initialised on this thread (0x800401F0); call CoInitializeEx before "
              "initialising the writer",
              detail);
    EXPECT_EQ(nullptr, AsFilter(writer).GetIBaseFilter());
}

} // namespace
} // namespace velora::test
