// The exports that write under the services' named mutexes, against a holder
// in another process: one that stays alive past the bound of the wait, and
// one that dies holding the mutex.
#include "velora/VLServices.h"

#include "LockHolder.h"
#include "RegistryContents.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace velora::test {
namespace {

// A component of this process alone: no test in another process waits for
// the map lock that these tests hold.
GUID Component() {
    GUID component = kMP3Writer.id;
    component.Data1 = GetCurrentProcessId();
    return component;
}
// The order of these definitions matters: kMap below is built from the text of kComponent, and the
// globals of one source file are initialised from top to bottom.
const GUID kComponent = Component();

// StringFromGUID2 counts the terminator in its result, so a GUID gives 39 and 38 characters are
// copied, braces included. A result of 0 gives an empty text. Narrowing each character loses
// nothing, as GUID text is plain ASCII.
std::string ComponentText() {
    wchar_t text[40];
    const int length = StringFromGUID2(kComponent, text, 40);
    return std::string(text, text + (length > 0 ? length - 1 : 0));
}
const std::string kMap = kComponentRoot + ComponentText() + "\\Object ID Map";
// Tests put this fixed identifier into the map themselves, so getting it back shows that the call
// read the map instead of creating an identifier.
constexpr GUID kMachineId = {
    0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}};

std::wstring MapLockName() {
    const std::string text = ComponentText();
    return kObjectIdMapLockPrefix + std::wstring(text.begin(), text.end());
}

// Both hives are dumped into one text, so comparing two results shows a change in either of them.
std::string Maps() {
    return DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE") + "|" + DumpTree(HKEY_CURRENT_USER, "SOFTWARE");
}

class LockedWriteTest : public RegistrySandboxTest {
protected:
    // The base class goes first here and last in TearDown. The file is named after process and
    // test, so tests running side by side do not share a file or its lock.
    void SetUp() override {
        RegistrySandboxTest::SetUp();
        char temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
        m_file = std::string(temp) + "VeloraLocked-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        // The unnamed stream is closed at the end of this statement, so the entry is on disk
        // before the test body starts.
        std::ofstream(m_file, std::ios::binary) << "[Kept]\r\nKey=kept\r\n";
    }
    void TearDown() override {
        DeleteFileA(m_file.c_str());
        RegistrySandboxTest::TearDown();
    }

    const char* File() const { return m_file.c_str(); }

    // Must give the name that the module derives from the same path, or the holder would block a
    // different mutex. Letters are raised to upper case and each backslash becomes a slash:
    // C:\Temp\a.ini ends as C:/TEMP/A.INI.
    std::wstring FileLockName() const {
        std::wstring name = kProfileFileLockPrefix;
        for (const char c : m_file)
            name += c == '\\' ? L'/'
                              : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }

    std::string Contents() const {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A missing entry reads as an empty text, the same as an entry without a value.
    std::string Entry(const char* section, const char* key) const {
        char value[64] = "";
        GetPrivateProfileStringA(section, key, "", value, sizeof value, File());
        return value;
    }

private:
    std::string m_file;
};

// Two calls that wait for the same lock at once, so that both meet the bound
// in the time of one.
template <typename First, typename Second>
std::pair<tagVLINTRFCRESULT, tagVLINTRFCRESULT> Together(First first, Second second) {
    // Each thread writes its own half of the pair, and the join comes before the result is read,
    // so no further locking is needed.
    std::pair<tagVLINTRFCRESULT, tagVLINTRFCRESULT> results{VLINTRFC_OK, VLINTRFC_OK};
    std::thread other([&] { results.second = second(); });
    results.first = first();
    other.join();
    return results;
}

// While the holder lives, a lookup of a mapped name must succeed, and both ways of writing, a new
// name and a forced renewal, must fail without touching either hive.
VELORA_THREADED_TEST_F(LockedWriteTest, AMapLockHeldPastTheBoundFailsTheCallAndChangesNothing) {
    WriteValue(HKEY_LOCAL_MACHINE, kMap, "Mapped", REG_BINARY, &kMachineId, sizeof kMachineId);
    LockHolder holder(MapLockName(), LockHolder::Ending::Release);
    ASSERT_TRUE(holder.Holds());
    // Taken after "Mapped" is written and the holder has the lock, so any later difference comes
    // from the calls under test.
    const std::string before = Maps();
    GUID mapped{};
    EXPECT_EQ(VLINTRFC_OK, VLGenerateObjectID(kComponent, "Mapped", &mapped, 0))
        << "a mapped name needs no lock";
    EXPECT_TRUE(IsEqualGUID(kMachineId, mapped));
    GUID created{};
    GUID renewed{};
    const auto results =
        Together([&] { return VLGenerateObjectID(kComponent, "New", &created, 0); },
                 [&] { return VLGenerateObjectID(kComponent, "Mapped", &renewed, 1); });
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, results.first) << "a first call";
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, results.second) << "a force-new call";
    EXPECT_EQ(before, Maps()) << "a call that did not get the lock changed the maps";

    // Returns only after the holder's process has ended, so the next call finds the lock free. The
    // same call that failed before must now succeed and store what it returned.
    holder.Release();
    EXPECT_EQ(VLINTRFC_OK, VLGenerateObjectID(kComponent, "New", &created, 0));
    const std::optional<GUID> stored = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "New");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(IsEqualGUID(created, *stored));
}

VELORA_THREADED_TEST_F(LockedWriteTest, AFileLockHeldPastTheBoundFailsTheWriteAndChangesNothing) {
    LockHolder holder(FileLockName(), LockHolder::Ending::Release);
    ASSERT_TRUE(holder.Holds());
    const std::string before = Contents();
    // One call adds a section and the other deletes the existing one, so either of them slipping
    // past the lock would change the bytes compared below.
    const auto results =
        Together([&] { return VLSetIniFileStringValueData(File(), "New", "Key", "new"); },
                 [&] { return VLDeleteIniFileSectionName(File(), "Kept"); });
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE, results.first) << "a write";
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE, results.second) << "a deletion";
    EXPECT_EQ(before, Contents()) << "a write that did not get the lock changed the file";

    holder.Release();
    EXPECT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "New", "Key", "new"));
    EXPECT_EQ("new", Entry("New", "Key"));
    EXPECT_EQ("kept", Entry("Kept", "Key"));
}

// The process keeps each lock's handle after its first call, so a holder's
// death leaves the mutex abandoned rather than gone; the next call takes it
// and reads again what the holder left.
TEST_F(LockedWriteTest, ALockLeftByAHolderThatDiedIsTakenOverByTheNextCall) {
    GUID first{};
    ASSERT_EQ(VLINTRFC_OK, VLGenerateObjectID(kComponent, "First", &first, 0));
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "Ours", "First", "1"));
    // The path is quoted because the temporary folder may contain spaces. Section, key and value
    // are single words, so the child receives the four extra arguments it expects.
    const std::string holderEntry = "\"" + std::string(File()) + "\" Holder Written yes";
    const struct {
        const char* what;
        LockHolder::Ending ending;
        bool terminated;
    } endings[] = {
        {"ended by itself", LockHolder::Ending::Exit, false},
        {"terminated", LockHolder::Ending::Release, true},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        {
            LockHolder holder(FileLockName(), ending.ending, holderEntry);
            ASSERT_TRUE(holder.Holds());
            // A holder told to exit needs nothing more here. The destructor at the end of this
            // block waits for the process to end in both cases, so the mutex is already abandoned
            // when the next call is made.
            if (ending.terminated)
                holder.Terminate();
        }
        // The key differs in each round, so a round adds its entry beside those of the rounds
        // before.
        EXPECT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "Ours", ending.what, "2"));
        EXPECT_EQ("yes", Entry("Holder", "Written")) << "the dead holder's write was lost";
        EXPECT_EQ("2", Entry("Ours", ending.what));
        EXPECT_EQ("1", Entry("Ours", "First"));

        {
            LockHolder holder(MapLockName(), ending.ending);
            ASSERT_TRUE(holder.Holds());
            if (ending.terminated)
                holder.Terminate();
        }
        GUID renewed{};
        // Forcing a new identifier makes the call write and so take the abandoned lock. A plain
        // call would find "First" mapped and return without needing it.
        EXPECT_EQ(VLINTRFC_OK, VLGenerateObjectID(kComponent, "First", &renewed, 1));
        const std::optional<GUID> stored = ReadGuidValue(HKEY_LOCAL_MACHINE, kMap, "First");
        ASSERT_TRUE(stored);
        EXPECT_TRUE(IsEqualGUID(renewed, *stored));
        EXPECT_FALSE(IsEqualGUID(first, renewed));
        // The next round has to differ from the identifier stored last, not from the one of the
        // start.
        first = renewed;
    }
}

} // namespace
} // namespace velora::test
