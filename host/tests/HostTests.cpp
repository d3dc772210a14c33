// The host stand-in's own promises: message IDs, the graph base's hold on its
// wrapped filter, connectors and the observable default receiver.
#include "ComTestSupport.h"

#include "ThreadedTest.h"
#include "velora/MoxGrph.h"

#include <objbase.h>

#include <algorithm>
#include <set>
#include <thread>

namespace velora::test {
namespace {

TEST(HostMessage, IdsAreConsecutiveAndCopiesKeepThem) {
    CMessage first("first");
    CMessage second("second");
    // Holds only while no other thread creates a message between the two constructions.
    EXPECT_EQ(first.GetMessageId() + 1, second.GetMessageId());
    CMessage copy(second);
    EXPECT_EQ(second.GetMessageId(), copy.GetMessageId());
    copy = first;
    EXPECT_EQ(first.GetMessageId(), copy.GetMessageId());
}

VELORA_THREADED_TEST(HostMessage, IdsDrawnOnManyThreadsAtOnceAreUnique) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // Sized before any thread starts, so the outer vector never reallocates and each thread
    // appends only to its own list without a lock.
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(CMessage("m").GetMessageId());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<int> unique;
    for (const std::vector<int>& list : ids)
        unique.insert(list.begin(), list.end());
    // The set drops duplicates, so one repeated ID would leave fewer than 8 * 2000 = 16000
    // entries.
    EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), unique.size());
}

// Supplies QueryFilterFlag, the one pure virtual that CDirectShowFilter leaves open, and names the
// virtual base CComponent, which has no default constructor.
class GraphFilter : public CDirectShowFilter {
public:
    explicit GraphFilter(IBaseFilter* filter)
        : CComponent("graph"), CDirectShowFilter("g", filter) {}
    bool QueryFilterFlag() override { return true; }
};

class HostGraphFilter : public EncoderFixtureTest {
protected:
    // The caller owns the returned reference. EXPECT_EQ does not stop the test, so a failed
    // creation can return null and callers check for it.
    IBaseFilter* NewEncoderFilter() {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MP3, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         reinterpret_cast<void**>(&filter)));
        return filter;
    }
    static constexpr GUID CLSID_MP3 = {
        0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}};
};

// Release returns the count left after it, so the pair reports the current count unchanged: 1 goes
// to 2 and back to 1. The object must not be null.
long RefsOf(IUnknown* object) {
    object->AddRef();
    return static_cast<long>(object->Release());
}

TEST_F(HostGraphFilter, TheBaseHoldsItsOwnReferenceAndDropsItWhenReplacedOrDestroyed) {
    IBaseFilter* first = NewEncoderFilter();
    IBaseFilter* second = NewEncoderFilter();
    ASSERT_TRUE(first && second);
    {
        GraphFilter graph(first);
        // One reference belongs to this test and one to the graph.
        EXPECT_EQ(2, RefsOf(first));
        graph.SetIBaseFilter(second);
        EXPECT_EQ(1, RefsOf(first));
        EXPECT_EQ(2, RefsOf(second));
        graph.SetIBaseFilter(second);
        EXPECT_EQ(2, RefsOf(second)) << "setting the same filter again must not leak or free it";
    }
    // The graph's destructor has dropped its reference, leaving the test's own.
    EXPECT_EQ(1, RefsOf(second));
    first->Release();
    second->Release();
    // Both filters must be gone once the test gives up its references.
    EXPECT_EQ(0, fixture::LiveObjects());
}

TEST_F(HostGraphFilter, GraphOperationsNeedAWrappedFilter) {
    GraphFilter graph(nullptr);
    EXPECT_EQ(E_POINTER, graph.Run(0));
    EXPECT_EQ(E_POINTER, graph.Pause());
    EXPECT_EQ(E_POINTER, graph.Stop());
    EXPECT_FALSE(graph.Execute());
    // GraphFilter adds no connectors, so lookup by index and by name both throw.
    EXPECT_THROW(graph.Inlet(0), CExcept);
    EXPECT_THROW(graph.Outlet("out"), CExcept);
}

TEST(HostComponent, DefaultReceiverRecordsEachMessageAndGivesTheReplySet) {
    // The records are shared by the whole process, so calls made by earlier tests would upset the
    // count below.
    host::ClearObservations();
    CComponent component("c");
    CMessage message("m");
    CMessage reply("reply");
    EXPECT_EQ(nullptr, component.MessageReceiver(&message));
    host::SetDefaultReceiverReply(&reply);
    // A null message still gets the reply and is still recorded, as the second entry shows.
    EXPECT_EQ(&reply, component.MessageReceiver(nullptr));
    std::vector<host::ReceiverCall> calls = host::DefaultReceiverCalls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(&component, calls[0].component);
    EXPECT_EQ(&message, calls[0].message);
    EXPECT_EQ(nullptr, calls[1].message);
    // Also resets the default reply, which would otherwise keep pointing at the local message
    // after this test returns.
    host::ClearObservations();
}

} // namespace
} // namespace velora::test
