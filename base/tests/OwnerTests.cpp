#include "Owner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velora {
namespace {

// A handle whose close fails and says so through the last error, as a close
// of a handle that is no longer valid does.
struct FailingCloseTraits {
    using Handle = int;
    static inline int closes = 0;
    static Handle None() noexcept { return 0; }
    static bool IsNone(Handle handle) noexcept { return handle == 0; }
    static void Close(Handle) noexcept {
        ++closes;
        SetLastError(ERROR_INVALID_HANDLE);
    }
};
using FailingOwner = Owner<FailingCloseTraits>;

struct ClosingPath {
    const char* name;
    std::function<void(FailingOwner&)> close;
};

class OwnerClose : public ::testing::TestWithParam<ClosingPath> {};

// Every way an owner closes what it holds leaves the last error of the call
// before it in place.
TEST_P(OwnerClose, KeepsTheLastError) {
    FailingCloseTraits::closes = 0;
    {
        FailingOwner owner(7);
        SetLastError(ERROR_FILE_NOT_FOUND);
        GetParam().close(owner);
        EXPECT_EQ(1, FailingCloseTraits::closes);
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
        static_cast<void>(owner.Release());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OwnerClose,
    ::testing::Values(ClosingPath{"Reset", [](FailingOwner& owner) { owner.Reset(); }},
                      ClosingPath{"ResetToAnother", [](FailingOwner& owner) { owner.Reset(8); }},
                      ClosingPath{"Put", [](FailingOwner& owner) { *owner.Put() = 9; }},
                      ClosingPath{"MoveAssignment",
                                  [](FailingOwner& owner) { owner = FailingOwner(10); }},
                      ClosingPath{"Destruction",
                                  [](FailingOwner& owner) {
                                      FailingOwner gone(owner.Release());
                                      static_cast<void>(gone);
                                  }}),
    [](const ::testing::TestParamInfo<ClosingPath>& info) { return std::string(info.param.name); });

// A real kernel handle: the error of a failed open survives the close of
// another handle held.
TEST(OwnerKernelHandle, CloseKeepsTheErrorOfAFailedOpen) {
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE missing = CreateFileA("C:\\velora-owner-test\\no such file", GENERIC_READ, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(INVALID_HANDLE_VALUE, missing);
    const DWORD failure = GetLastError();
    event.Reset();
    EXPECT_EQ(failure, GetLastError());
    EXPECT_FALSE(event);
}

} // namespace
} // namespace velora
