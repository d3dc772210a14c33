// The exported profile-file primitives on real files, each test in a folder of
// its own below the temporary folder.
#include "velora/VLServices.h"

#include "ImportPatch.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cctype>
#include <cstdint>
#include <cwchar>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

// Put into size outputs before a call. If it is still there afterwards, the call wrote no size.
// The sizes expected in these tests end at 16383, so it can't be mistaken for one.
constexpr unsigned long kUntouched = 0xDEADBEEF;

// GetModuleHandleA finds a module that is already loaded and adds no reference to it, so there is
// no handle to free here.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// SetUp picks the profile file's path but doesn't create the file. A test therefore starts with a
// missing file unless it writes one first.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
        std::ostringstream folder;
        // GetTempPathA returns a path that ends in a backslash, so no separator is added. The
        // process id keeps test runs in parallel apart, and the test name keeps the tests of one
        // run apart.
        folder << temp << "VeloraIni-" << GetCurrentProcessId() << "-"
               << ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = folder.str();
        // CreateDirectoryA also fails when the folder exists, so a test can't start among files
        // left by an earlier one.
        ASSERT_TRUE(CreateDirectoryA(m_folder.c_str(), nullptr)) << GetLastError();
        m_file = m_folder + "\\profile.ini";
    }

    // RemoveDirectoryA takes an empty folder only, so the files go first and the search handle is
    // closed before the folder is removed. The search also returns "." and "..", on which
    // DeleteFileA simply fails. Subfolders aren't cleared, so a test that made one would have to
    // remove it itself.
    void TearDown() override {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((m_folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((m_folder + "\\" + found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(m_folder.c_str());
    }

    const char* File() const { return m_file.c_str(); }

    void WriteFile(const std::string& contents) const {
        // Binary mode keeps "\r\n" as the test spelt it. The unnamed stream is closed at the end
        // of the statement, so the contents are in the file before the next call reads it.
        std::ofstream(m_file, std::ios::binary) << contents;
    }

    // Reads the bytes without translating line ends, so that a comparison covers the whole file. A
    // file that can't be opened gives an empty string.
    std::string Contents() const {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_folder;
    std::string m_file;
};

TEST_F(ProfileFileTest, NullRequiredArgumentsAreRefusedAndLeaveTheFileUntouched) {
    // A key that exists makes a wrongly accepted call visible: a set would turn "v" into "w", and
    // a deletion would drop the line. The system's own write function takes a null value as
    // "delete the key" and a null key as "delete the section", so nulls have to be stopped before
    // they reach it.
    const std::string before = "[S]\r\nK=v\r\n";
    WriteFile(before);
    const char* f = File();
    char buffer[16] = {};
    unsigned long needed = kUntouched;
    // Each entry passes null for one argument and valid values for the rest, so a refusal can be
    // traced to that argument. The lambdas share the file, the buffer and the size by reference.
    const struct {
        const char* what;
        std::function<tagVLINTRFCRESULT()> call;
    } cases[] = {
        {"set: file", [&] { return VLSetIniFileStringValueData(nullptr, "S", "K", "w"); }},
        {"set: section", [&] { return VLSetIniFileStringValueData(f, nullptr, "K", "w"); }},
        {"set: key", [&] { return VLSetIniFileStringValueData(f, "S", nullptr, "w"); }},
        {"set: value", [&] { return VLSetIniFileStringValueData(f, "S", "K", nullptr); }},
        {"get: file",
         [&] { return VLGetIniFileStringValueData(nullptr, "S", "K", buffer, 16, &needed); }},
        {"get: section",
         [&] { return VLGetIniFileStringValueData(f, nullptr, "K", buffer, 16, &needed); }},
        {"get: key",
         [&] { return VLGetIniFileStringValueData(f, "S", nullptr, buffer, 16, &needed); }},
        {"keys: file", [&] { return VLGetIniFileKeyNames(nullptr, "S", buffer, 16, &needed); }},
        {"keys: section", [&] { return VLGetIniFileKeyNames(f, nullptr, buffer, 16, &needed); }},
        {"delete key: file", [&] { return VLDeleteIniFileKeyName(nullptr, "S", "K"); }},
        {"delete key: section", [&] { return VLDeleteIniFileKeyName(f, nullptr, "K"); }},
        {"delete key: key", [&] { return VLDeleteIniFileKeyName(f, "S", nullptr); }},
        {"delete section: file", [&] { return VLDeleteIniFileSectionName(nullptr, "S"); }},
        {"delete section: section", [&] { return VLDeleteIniFileSectionName(f, nullptr); }},
    };
    // Nothing is reset between cases. A stray write to the file, the size or the buffer therefore
    // shows in the case that made it and in the ones after it; the first failing trace is the one
    // to look at.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, c.call());
        EXPECT_EQ(before, Contents());
        EXPECT_EQ(kUntouched, needed);
        EXPECT_EQ('\0', buffer[0]);
    }
}

// One read and its expected outcome. A needed value of kUntouched means that the call must not
// report a size.
struct Read {
    const char* what;
    const char* section;
    const char* key; // null: the section's key-name list
    // False passes a null pointer to the call, which makes it a size query when the capacity is 0.
    bool withBuffer;
    unsigned long capacity;
    tagVLINTRFCRESULT result;
    unsigned long needed;
    // Includes the terminating nulls, which count towards the capacity: "abc" is held here as 4
    // characters.
    std::string text; // what the buffer holds afterwards, empty for nothing written
};

// Builds the list in the form the key-name call returns: a null after each name and one more at
// the end. "abcd" and "efgh" give 5 + 5 + 1 = 11 characters. No names at all would give a single
// null.
std::string KeyList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names)
        list += name + '\0';
    return list + '\0';
}

// The protocol checked here has four outcomes. A null buffer returns OK and the size needed; a
// buffer that fits is filled and the size left alone; one that is too small returns an error with
// the size and stays unwritten; a read that finds nothing returns the file error and touches
// neither.
TEST_F(ProfileFileTest, ReadsGrowTheirBufferAndFollowTheBufferProtocol) {
    const std::string v1023(1023, 'a');
    // The two long values sit on either side of the limit: 16382 characters are read back, with a
    // needed size of 16383 for the terminator, while 16383 characters are refused even with a
    // buffer of 20000.
    const std::string v16382(16382, 'b');
    const std::string v16383(16383, 'c');
    std::vector<std::string> manyKeys;
    std::string manyKeyLines;
    for (int i = 0; i < 300; ++i) {
        // Counting from 1000 keeps the names at 7 characters, "key1000" to "key1299". With its
        // null a name takes 8, so the whole list is 300 * 8 + 1 = 2401 characters.
        manyKeys.push_back("key" + std::to_string(1000 + i));
        manyKeyLines += manyKeys.back() + "=x\r\n";
    }
    // [NoKeys] is followed directly by the next header, so the section exists but has nothing to
    // list. Empty has a key but no value, and its read is expected to fail just like that of a
    // missing key.
    WriteFile("[Values]\r\nEmpty=\r\nShort=abc\r\nV1023=" + v1023 + "\r\nV16382=" + v16382 +
              "\r\nV16383=" + v16383 + "\r\n[Two]\r\nabcd=1\r\nefgh=2\r\n[NoKeys]\r\n[Many]\r\n" +
              manyKeyLines);
    // The length is given because a string built from the literal alone would stop at the null and
    // hold 3 characters.
    const std::string shortText("abc\0", 4);
    const std::string twoKeys = KeyList({"abcd", "efgh"});
    const std::string allKeys = KeyList(manyKeys);
    const unsigned long allKeysLength = static_cast<unsigned long>(allKeys.size());

    const std::vector<Read> cases = {
        {"empty value", "Values", "Empty", true, 16, VLINTRFC_ERR_INI_FILE, kUntouched, ""},
        {"missing key", "Values", "Missing", true, 16, VLINTRFC_ERR_INI_FILE, kUntouched, ""},
        {"missing section", "None", "Short", false, 0, VLINTRFC_ERR_INI_FILE, kUntouched, ""},
        {"size query", "Values", "Short", false, 0, VLINTRFC_OK, 4, ""},
        {"exact buffer", "Values", "Short", true, 4, VLINTRFC_OK, kUntouched, shortText},
        {"one short", "Values", "Short", true, 3, VLINTRFC_ERR_BUFFER_TOO_SMALL, 4, ""},
        {"1023: size query", "Values", "V1023", false, 0, VLINTRFC_OK, 1024, ""},
        {"1023: exact buffer", "Values", "V1023", true, 1024, VLINTRFC_OK, kUntouched,
         v1023 + '\0'},
        {"1023: one short", "Values", "V1023", true, 1023, VLINTRFC_ERR_BUFFER_TOO_SMALL, 1024, ""},
        {"longest: size query", "Values", "V16382", false, 0, VLINTRFC_OK, 16383, ""},
        {"longest: exact buffer", "Values", "V16382", true, 16383, VLINTRFC_OK, kUntouched,
         v16382 + '\0'},
        {"too long: size query", "Values", "V16383", false, 0, VLINTRFC_ERR_INI_FILE, kUntouched,
         ""},
        {"too long: large buffer", "Values", "V16383", true, 20000, VLINTRFC_ERR_INI_FILE,
         kUntouched, ""},
        {"two keys: size query", "Two", nullptr, false, 0, VLINTRFC_OK, 11, ""},
        {"two keys: exact buffer", "Two", nullptr, true, 11, VLINTRFC_OK, kUntouched, twoKeys},
        {"two keys: one short", "Two", nullptr, true, 10, VLINTRFC_ERR_BUFFER_TOO_SMALL, 11, ""},
        {"no keys", "NoKeys", nullptr, true, 16, VLINTRFC_ERR_INI_FILE, kUntouched, ""},
        {"missing section's keys", "None", nullptr, false, 0, VLINTRFC_ERR_INI_FILE, kUntouched,
         ""},
        {"long key list: size query", "Many", nullptr, false, 0, VLINTRFC_OK, allKeysLength, ""},
        {"long key list: exact buffer", "Many", nullptr, true, allKeysLength, VLINTRFC_OK,
         kUntouched, allKeys},
    };
    for (const Read& c : cases) {
        SCOPED_TRACE(c.what);
        // The 8 extra bytes keep buffer[capacity] valid for the check below, even at capacity 0,
        // and catch a write just past the capacity passed to the call.
        std::vector<char> buffer(c.capacity + 8, 'x');
        char* target = c.withBuffer ? buffer.data() : nullptr;
        unsigned long needed = kUntouched;
        // A null key selects the key-name call, so values and lists go through the same checks.
        const tagVLINTRFCRESULT result =
            c.key
                ? VLGetIniFileStringValueData(File(), c.section, c.key, target, c.capacity, &needed)
                : VLGetIniFileKeyNames(File(), c.section, target, c.capacity, &needed);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.needed, needed);
        // No expected text starts with 'x', so a changed first byte proves a write, even if it was
        // just a terminator. The other branch compares by length, because a key list has nulls
        // inside it.
        if (c.text.empty())
            EXPECT_EQ('x', buffer[0]) << "buffer written";
        else
            EXPECT_EQ(c.text, std::string(buffer.data(), c.text.size()));
        EXPECT_EQ('x', buffer[c.capacity]) << "written beyond the capacity";
    }
}

// The fixture hasn't created the file. Both reads share one size variable, so the single check at
// the end covers both.
TEST_F(ProfileFileTest, AMissingFileHasNothingToRead) {
    unsigned long needed = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE,
              VLGetIniFileStringValueData(File(), "S", "K", nullptr, 0, &needed));
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLGetIniFileKeyNames(File(), "S", nullptr, 0, &needed));
    EXPECT_EQ(kUntouched, needed);
}

// The steps build on each other, so those that later ones depend on use ASSERT and end the test
// when they fail.
TEST_F(ProfileFileTest, ValuesAreWrittenReplacedAndDeletedAndSectionsDeleted) {
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "S", "One", "first"));
    // Writing the same key again must replace "first". The read below finds "1", with nothing left
    // of the longer value.
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "S", "One", "1"));
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "S", "Two", "2"));
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(File(), "Other", "Three", "3"));

    char buffer[16] = {};
    // The size output may be null when the buffer is large enough.
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileStringValueData(File(), "S", "One", buffer, 16, nullptr));
    EXPECT_STREQ("1", buffer);

    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileKeyName(File(), "S", "One"));
    unsigned long needed = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE,
              VLGetIniFileStringValueData(File(), "S", "One", buffer, 16, &needed));
    ASSERT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(File(), "S", buffer, 16, &needed));
    // "Two" with its own null and the null that ends the list makes 5 characters. A plain C string
    // comparison would stop at the first null and miss the second.
    EXPECT_EQ(KeyList({"Two"}), std::string(buffer, 5));

    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileSectionName(File(), "S"));
    needed = kUntouched;
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLGetIniFileKeyNames(File(), "S", buffer, 16, &needed));
    EXPECT_EQ(kUntouched, needed);
    // Deleting S must leave its neighbour: Other still has a key to list.
    EXPECT_EQ(VLINTRFC_OK, VLGetIniFileKeyNames(File(), "Other", buffer, 16, &needed));
}

// Takes the place of the system's write function through the import table, so its signature and
// calling convention must match exactly. FALSE alone doesn't tell why a write failed; the last
// error carries the reason that the test expects to see translated.
BOOL WINAPI WriteAccessDenied(LPCSTR, LPCSTR, LPCSTR, LPCSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(ProfileFileTest, RefusedWritesAreReportedByKind) {
    // The "missing" folder isn't created, so the system's own function fails here. These calls
    // come before the patch, which would otherwise answer them with a denial.
    const std::string inMissingFolder = m_folder + "\\missing\\profile.ini";
    const char* f = inMissingFolder.c_str();
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLSetIniFileStringValueData(f, "S", "K", "v"));
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLDeleteIniFileKeyName(f, "S", "K"));

    ImportPatch denied(Module(), "kernel32.dll", "WritePrivateProfileStringA",
                       reinterpret_cast<void*>(&WriteAccessDenied));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLSetIniFileStringValueData(File(), "S", "K", "v"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLDeleteIniFileKeyName(File(), "S", "K"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLDeleteIniFileSectionName(File(), "S"));
}

// The path exists but names a folder. Writes and deletions must report the denial, while reads
// report the same error as for a missing file and leave the size alone.
TEST_F(ProfileFileTest, AFolderForAFileIsDeniedToWritesAndHasNothingToRead) {
    char buffer[16];
    unsigned long needed = kUntouched;
    const char* folder = m_folder.c_str();
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLSetIniFileStringValueData(folder, "S", "k", "v"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLDeleteIniFileKeyName(folder, "S", "k"));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, VLDeleteIniFileSectionName(folder, "S"));
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE,
              VLGetIniFileStringValueData(folder, "S", "k", buffer, sizeof buffer, &needed));
    EXPECT_EQ(VLINTRFC_ERR_INI_FILE,
              VLGetIniFileKeyNames(folder, "S", buffer, sizeof buffer, &needed));
    EXPECT_EQ(kUntouched, needed);
}

// A profile file's path of 250 characters in the test's folder.
std::string LongPathIn(const std::string& folder) {
    const std::string separatorAndExtension = "\\.ini";
    // For a folder path of 60 characters the name gets 250 - 60 - 5 = 185, and 60 + 1 + 185 + 4 is
    // 250 again. The folder may have at most 245 characters, because the subtraction is unsigned
    // and would wrap.
    const std::size_t name = 250 - folder.size() - separatorAndExtension.size();
    return folder + "\\" + std::string(name, 'L') + ".ini";
}

// The mutex functions of a system that keeps the documented limit of object
// names (Wine 8.0 takes longer names): a name of MAX_PATH characters or more
// is refused.
decltype(&CreateMutexW) s_createMutex = nullptr;

HANDLE WINAPI CreateMutexWithNameLimit(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
    // A name of 259 characters passes and one of 260 is refused. A null name asks for an unnamed
    // mutex and has no length to check.
    if (name && std::wcslen(name) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // Needs s_createMutex to be set, so a test must store the original function before it makes a
    // call that creates a mutex.
    return s_createMutex(security, owned, name);
}

TEST_F(ProfileFileTest, AFileOfALongPathIsWrittenAndReadBack) {
    // The path itself is within MAX_PATH, but with the 18 characters of the lock's prefix it comes
    // to 268. A lock named by the plain path would be refused here, so success shows that a
    // shorter name is used.
    const std::string file = LongPathIn(m_folder);
    const ImportPatch limited(Module(), "kernel32.dll", "CreateMutexW",
                              reinterpret_cast<void*>(&CreateMutexWithNameLimit));
    // Must come before the first profile call, since the replacement forwards through this
    // pointer.
    s_createMutex = limited.Original<decltype(&CreateMutexW)>();
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(file.c_str(), "S", "K", "long"));
    char buffer[16] = {};
    ASSERT_EQ(VLINTRFC_OK,
              VLGetIniFileStringValueData(file.c_str(), "S", "K", buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("long", buffer);
    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileKeyName(file.c_str(), "S", "K"));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileSectionName(file.c_str(), "S"));
}

std::atomic<int> s_profileWrites{0};
decltype(&WritePrivateProfileStringA) s_writeProfile = nullptr;

// Counts a call and then lets the system do the write, so the results the test sees are real ones.
BOOL WINAPI CountedProfileWrite(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    ++s_profileWrites;
    return s_writeProfile(section, key, value, file);
}

// The system's profile functions take full paths of MAX_PATH - 1 characters
// (past that Wine's answer depends on the architecture, success included):
// a longer one is refused before they are called, a write of the longest
// works.
TEST_F(ProfileFileTest, PathsPastThePlatformsLimitAreRefusedBeforeTheFileIsTouched) {
    const ImportPatch counted(Module(), "kernel32.dll", "WritePrivateProfileStringA",
                              reinterpret_cast<void*>(&CountedProfileWrite));
    s_writeProfile = counted.Original<decltype(&WritePrivateProfileStringA)>();
    // The folder and its backslash. Filling up with length - prefix characters gives a path of
    // exactly the length wanted: with a prefix of 61, a length of 260 takes 199 letters.
    const std::size_t prefix = m_folder.size() + 1;
    // 260 is MAX_PATH itself and so the shortest path to be refused; 261 and 300 lie beyond it.
    for (const std::size_t length : {std::size_t{260}, std::size_t{261}, std::size_t{300}}) {
        SCOPED_TRACE(length);
        const std::string file = m_folder + "\\" + std::string(length - prefix, 'P');
        s_profileWrites = 0;
        EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLSetIniFileStringValueData(file.c_str(), "S", "K", "v"));
        EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLDeleteIniFileKeyName(file.c_str(), "S", "K"));
        EXPECT_EQ(VLINTRFC_ERR_INI_FILE, VLDeleteIniFileSectionName(file.c_str(), "S"));
        // The error code alone could also come from the system's function. The count shows that it
        // wasn't called.
        EXPECT_EQ(0, s_profileWrites.load());
    }
    const std::string longest = m_folder + "\\" + std::string(MAX_PATH - 1 - prefix, 'P');
    ASSERT_EQ(VLINTRFC_OK, VLSetIniFileStringValueData(longest.c_str(), "S", "K", "v"));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileKeyName(longest.c_str(), "S", "K"));
    EXPECT_EQ(VLINTRFC_OK, VLDeleteIniFileSectionName(longest.c_str(), "S"));
    // One system write for the set and one for each of the two deletions. The count was last set
    // to 0 in the loop's final round, whose refused calls must not have added to it.
    EXPECT_EQ(3, s_profileWrites.load());
}

// The name of a file's lock as another program makes it: "VeloraProfileFile-"
// and the file's full path, upper-cased, with forward slashes; when that is
// longer than MAX_PATH - 1 characters, the prefix and the 64-bit FNV-1a hash
// of the path so spelt (its UTF-16 code units, low byte first) in 16
// upper-case hexadecimal digits.
std::wstring FileLockName(const std::string& path) {
    std::wstring text;
    for (const char c : path)
        text +=
            c == '\\' ? L'/' : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
    const std::wstring prefix = L"VeloraProfileFile-";
    // The prefix has 18 characters, so a path of up to 241 is used as it is (18 + 241 = 259), and
    // one of 242 or more is hashed.
    if (prefix.size() + text.size() < MAX_PATH)
        return prefix + text;
    std::uint64_t hash = 14695981039346656037u;
    for (const wchar_t c : text) {
        // The XOR comes before the multiplication, as FNV-1a requires, and overflow wraps modulo
        // 2^64. For L'A' (0x0041) the first step takes 0x41 and the second 0x00; the zero byte
        // still multiplies the hash, so it can't be skipped.
        hash = (hash ^ (static_cast<unsigned>(c) & 0xFF)) * 1099511628211u;
        hash = (hash ^ (static_cast<unsigned>(c) >> 8)) * 1099511628211u;
    }
    std::wostringstream digits;
    // The width and the zero fill keep leading zeros, so the name has 18 + 16 = 34 characters
    // whatever the hash.
    digits << std::hex << std::uppercase << std::setw(16) << std::setfill(L'0') << hash;
    return prefix + digits.str();
}

// The lock of a file as another process takes it, held on a thread of the
// test until the object goes.
class FileLockHolder {
public:
    // Returns once the lock is held, so a caller can start a competing write straight away. The
    // lock's name is worked out while the thread is being set up and is stored in the lambda, so
    // the path needn't outlive the constructor.
    explicit FileLockHolder(const std::string& path)
        : m_held(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_release(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_thread([this, name = FileLockName(path)] {
              // Opens the mutex if it already exists and doesn't ask for ownership, which the wait
              // on the next line then takes.
              HANDLE lock = CreateMutexW(nullptr, FALSE, name.c_str());
              WaitForSingleObject(lock, INFINITE);
              SetEvent(m_held);
              WaitForSingleObject(m_release, INFINITE);
              // A mutex can be released only by the thread that owns it. The destructor therefore
              // signals this thread instead of releasing the lock itself.
              ReleaseMutex(lock);
              CloseHandle(lock);
          }) {
        WaitForSingleObject(m_held, INFINITE);
    }
    // The thread uses this object's address and its handles, so the object must be neither copied
    // nor moved.
    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;
    // The join has to come after the signal, or it would wait forever, and before the handles are
    // closed, because the thread is still waiting on m_release.
    ~FileLockHolder() {
        SetEvent(m_release);
        m_thread.join();
        CloseHandle(m_held);
        CloseHandle(m_release);
    }

private:
    // Members are initialised in the order of declaration. Both events must stay above m_thread,
    // which uses them as soon as it starts.
    HANDLE m_held;
    HANDLE m_release;
    std::thread m_thread;
};

using ProfileFileLockTest = ProfileFileTest;

// For each spelling the test holds the lock made from the file's full path, starts a write on
// another thread, checks that it is still waiting after 200 ms, and then frees the lock and
// expects the write to succeed.
VELORA_THREADED_TEST_F(ProfileFileLockTest, EverySpellingOfAFileWaitsForItsOneLock) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    // The system's profile functions place a name without a folder in the Windows folder. The
    // process id keeps it from clashing with other files there.
    const std::string bare = "VeloraIni-" + std::to_string(GetCurrentProcessId()) + ".ini";
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // Makes ".\profile.ini" mean the test's own file.
    ASSERT_TRUE(SetCurrentDirectoryA(m_folder.c_str()));
    std::string upper = m_file;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string slashed = m_file;
    for (char& c : slashed)
        c = c == '\\' ? '/' : c;
    // With the prefix this path is too long for a plain lock name, so these cases check that the
    // hash too is the same for both spellings.
    const std::string longPath = LongPathIn(m_folder);
    std::string longUpper = longPath;
    for (char& c : longUpper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first path is passed to the write and the second names the lock held against it. A case
    // passes only if both lead to the same lock.
    const struct {
        const char* what;
        std::string written;
        std::string locked;
    } cases[] = {
        {"as given", m_file, m_file},
        {"in upper case", upper, m_file},
        {"with forward slashes", slashed, m_file},
        {"relative to the current folder", ".\\profile.ini", m_file},
        {"a bare name, in the Windows folder", bare, std::string(windows) + "\\" + bare},
        {"a long path as given", longPath, longPath},
        {"a long path in upper case", longUpper, longPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        tagVLINTRFCRESULT result = VLINTRFC_ERR_INI_FILE;
        // The optional lets the lock go in the middle of a round. The holder is built in place
        // because it can't be copied or moved.
        std::optional<FileLockHolder> holder(std::in_place, c.locked);
        std::thread writer([&] {
            // The result is stored before the event is set and is read only after the join, so the
            // two threads don't race on it.
            result = VLSetIniFileStringValueData(c.written.c_str(), "S", "k", "v");
            SetEvent(done);
        });
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(done, 200))
            << "the write did not wait for the file's lock";
        // Must come before the join: the writer is waiting for this lock and couldn't finish while
        // it is held.
        holder.reset();
        writer.join();
        CloseHandle(done);
        EXPECT_EQ(VLINTRFC_OK, result);
    }
    // This file lies outside the test's folder, so TearDown wouldn't find it.
    DeleteFileA((std::string(windows) + "\\" + bare).c_str());
    // A process's current folder can't be removed, so it is switched back before TearDown deletes
    // the test's folder.
    SetCurrentDirectoryA(current);
}

} // namespace
} // namespace velora::test
