// The read cache, compiled into the test from the module's sources: an answer
// it gives is the registry's answer of the moment, whatever changed since the
// answer was kept, on any thread, within its bounds and when its watches
// cannot be made. The keys are scratch keys below the real
// HKEY_CURRENT_USER: a sandbox's redirection keeps the cache off.
#include "RegistryCache.h"

#include "ImportPatch.h"
#include "RegistryContents.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

// The tests change real registry keys through small helpers and then hold the cache's answer
// against what the registry must now say. Cached asks the cache and Truth opens the key afresh,
// and both spell their result as a string, so a refusal to answer, a missing value and a text
// compare with one operator. An answer has to be kept before the change under test, which is what
// Keep is for. The fixture gives every test its own scratch root and deletes it afterwards. Later
// tests make system calls fail through the import table, and the last one races readers against a
// writer.
constexpr const char* kValue = "Value";
// These spellings carry no terminating zero, while texts stored by SetText do, so a stored text
// cannot be mistaken for one of them.
const std::string kPlain = "(read plainly)";
const std::string kMissing = "(missing)";
// Only Truth returns this. Cached has no such spelling, so once a key is gone the only answer a
// test accepts is kPlain.
const std::string kNoKey = "(no key)";

using RenameKey = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);

LONG Rename(const std::string& parent, const wchar_t* from, const wchar_t* to) {
    // The function is looked up at run time, and where it is absent the caller gets an error code,
    // not a load failure. The step through void (*)() avoids compiler warnings about casts between
    // unrelated function types.
    const auto rename = reinterpret_cast<RenameKey>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegRenameKey")));
    HKEY key = nullptr;
    LONG code = RegOpenKeyExA(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (code != ERROR_SUCCESS)
        return code;
    code = rename ? rename(key, from, to) : ERROR_CALL_NOT_IMPLEMENTED;
    RegCloseKey(key);
    return code;
}

// Creates every missing level of the path, so it also rebuilds a deleted tree. The size counts the
// terminating zero: "before" is stored as 7 bytes, which is why expected values go through Text.
void SetText(const std::string& path, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(std::strlen(text) + 1)));
    RegCloseKey(key);
}

void DeleteValue(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key));
    const LONG code = RegDeleteValueA(key, kValue);
    // A value already absent is accepted, because the rounds that start with the value missing
    // delete it a second time. The key itself must exist.
    EXPECT_TRUE(code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND) << code;
    RegCloseKey(key);
}

// What the cache answers for the value of the path.
std::string Cached(const std::string& path) {
    // An empty result means the cache declines and the caller must read the registry itself. That
    // differs from a kept failure code, which is an answer in its own right and becomes kMissing.
    const auto value = cache::Value(HKEY_CURRENT_USER, path, kValue);
    if (!value)
        return kPlain;
    if (value->code != ERROR_SUCCESS)
        return kMissing;
    return std::string(value->bytes.begin(), value->bytes.end());
}

// What the registry holds now, spelled as Cached spells it.
std::string Truth(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return kNoKey;
    // Test values must fit in here: a longer one fails with ERROR_MORE_DATA and would be reported
    // as missing.
    char buffer[256];
    DWORD size = sizeof buffer;
    const LONG code =
        RegQueryValueExA(key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? std::string(buffer, size) : kMissing;
}

// Adds the terminating zero that SetText stores, so that the result equals the raw bytes of the
// value.
std::string Text(const char* text) { return std::string(text, std::strlen(text) + 1); }

class RegistryCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id separates test processes running side by side, and the counter separates
        // tests within one process. A fresh path matters because the cache outlives each test and
        // could still hold answers for an old one.
        m_root = ScratchKeyPath("Cache-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(counter++));
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_root.c_str()); }

    // The path of the watched key, two levels below the test's scratch key.
    std::string Key() const { return m_root + "\\Parent\\Key"; }
    std::string Parent() const { return m_root + "\\Parent"; }

    // Reads until the cache answers, as a repeated read does.
    void Keep(const std::string& path) {
        for (int read = 0; read < 3; ++read)
            static_cast<void>(Cached(path));
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_NE(kPlain, Cached(path));
    }

    std::string m_root;
};

// The change receives the root as an argument, so the lambdas capture nothing and can stand in a
// plain table.
struct Change {
    const char* what;
    std::function<void(const std::string& root)> apply;
};

TEST_F(RegistryCacheTest, AnAnswerKeptBeforeAChangeIsNeverGivenAfterIt) {
    const Change changes[] = {
        {"value set", [](const std::string& root) { SetText(root + "\\Parent\\Key", "after"); }},
        {"value deleted", [](const std::string& root) { DeleteValue(root + "\\Parent\\Key"); }},
        {"key without subkeys deleted",
         [](const std::string& root) {
             EXPECT_EQ(ERROR_SUCCESS,
                       RegDeleteKeyA(HKEY_CURRENT_USER, (root + "\\Parent\\Key").c_str()));
         }},
        {"key deleted and created again",
         [](const std::string& root) {
             EXPECT_EQ(ERROR_SUCCESS,
                       RegDeleteKeyA(HKEY_CURRENT_USER, (root + "\\Parent\\Key").c_str()));
             SetText(root + "\\Parent\\Key", "again");
         }},
        {"parent renamed",
         [](const std::string& root) {
             // The key itself is not modified, only the path that leads to it. Truth then finds no
             // key, so the cache must decline.
             EXPECT_EQ(ERROR_SUCCESS, Rename(root, L"Parent", L"Old"));
         }},
        {"parent renamed aside and another renamed into its place",
         [](const std::string& root) {
             // The replacement is built first, so the path ends up naming a different key. With
             // "before" kept, an answer of "before" fails here, since the truth is now "moved in".
             SetText(root + "\\Other\\Key", "moved in");
             EXPECT_EQ(ERROR_SUCCESS, Rename(root, L"Parent", L"Old"));
             EXPECT_EQ(ERROR_SUCCESS, Rename(root, L"Other", L"Parent"));
         }},
        {"tree deleted",
         [](const std::string& root) {
             EXPECT_EQ(ERROR_SUCCESS,
                       RegDeleteTreeA(HKEY_CURRENT_USER, (root + "\\Parent").c_str()));
         }},
        {"tree deleted and created again",
         [](const std::string& root) {
             EXPECT_EQ(ERROR_SUCCESS,
                       RegDeleteTreeA(HKEY_CURRENT_USER, (root + "\\Parent").c_str()));
             SetText(root + "\\Parent\\Key", "rebuilt");
         }},
        {"subkey created below the key",
         [](const std::string& root) { SetText(root + "\\Parent\\Key\\Below", "below"); }},
    };
    for (const bool startsMissing : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (startsMissing ? ", value missing" : ""));
            SetText(Key(), "before");
            if (startsMissing)
                DeleteValue(Key());
            Keep(Key());
            ASSERT_EQ(startsMissing ? kMissing : Text("before"), Cached(Key()));

            change.apply(m_root);
            const std::string truth = Truth(Key());
            const std::string answer = Cached(Key());
            // Declining is allowed straight after a change; an outdated answer is not. After
            // "value set", for instance, kPlain and "after" pass while "before" fails.
            EXPECT_TRUE(answer == kPlain || answer == truth) << answer << " for " << truth;
            // While the key exists the cache must also recover: repeated reads have to be kept
            // again, with the new content.
            if (truth != kNoKey) {
                Keep(Key());
                EXPECT_EQ(truth, Cached(Key())) << "kept again";
            }
            // Clears what the renames left behind, since a leftover Old key would make the next
            // rename to that name fail.
            RegDeleteTreeA(HKEY_CURRENT_USER, m_root.c_str());
        }
    }
}

TEST_F(RegistryCacheTest, TheFirstReadOfAKeyIsPlainAndTheNextAreKept) {
    SetText(Key(), "text");
    EXPECT_EQ(kPlain, Cached(Key()));
    EXPECT_EQ(Text("text"), Cached(Key()));
    const cache::Holdings held = cache::Held();
    // Lower bounds only, because the cache is shared by the whole process and may still hold
    // entries from other tests.
    EXPECT_GE(held.answers, 1u);
    EXPECT_GE(held.watchedKeys, 1u);
    std::printf("watches tied to their thread: %s\n", held.threadTied ? "yes" : "no");
}

TEST_F(RegistryCacheTest, AValueOverItsBoundIsReadPlainlyAndNothingGrowsPastTheBounds) {
    // One character over the bound, and the stored terminating zero adds another byte.
    const std::string large(cache::kMostValueBytes + 1, 'x');
    SetText(Key(), large.c_str());
    for (int read = 0; read < 4; ++read)
        EXPECT_EQ(kPlain, Cached(Key()));

    // More keys than the cache watches, each read until kept.
    for (std::size_t index = 0; index < cache::kMostWatchedKeys + 64; ++index) {
        const std::string path = m_root + "\\Many\\" + std::to_string(index);
        SetText(path, "many");
        static_cast<void>(Cached(path));
        // The second read must be kept even beyond the limit, so a full cache has to make room for
        // a new key instead of refusing it.
        EXPECT_EQ(Text("many"), Cached(path));
        const cache::Holdings held = cache::Held();
        ASSERT_LE(held.watchedKeys, cache::kMostWatchedKeys);
        ASSERT_LE(held.answers, cache::kMostAnswers);
        ASSERT_LE(held.bytes, cache::kMostBytes);
    }
}

TEST_F(RegistryCacheTest, ARedirectedRootIsNeverAnsweredFromWhatWasReadBefore) {
    SetText(Key(), "real");
    Keep(Key());
    {
        // The sandbox announces its redirection through the environment.
        RegistrySandbox sandbox("Cache");
        // The same path was answered as "real" just before, so this fails if the kept answer is
        // given without checking for the redirection.
        EXPECT_EQ(kPlain, Cached(Key()));
        SetText(Key(), "sandboxed");
        EXPECT_EQ(kPlain, Cached(Key()));
        EXPECT_EQ(Text("sandboxed"), Truth(Key()));
    }
    // The first read after the sandbox must answer without another Keep, and the text written
    // inside it must not show.
    EXPECT_EQ(Text("real"), Cached(Key()));
}

TEST_F(RegistryCacheTest, ARootRedirectedBeforeTheFirstReadTurnsTheCacheOffForTheProcess) {
    const std::string key = Key();
    SetText(m_root + "\\Stand-in\\x", "x");
    // The override and the switched-off state belong to the whole process, so the block runs in a
    // child that ends with its own exit code. Code 0 needs plain reads both under the override and
    // after its removal, and the cache reporting itself off.
    EXPECT_EXIT(
        {
            HKEY standIn = nullptr;
            RegOpenKeyExA(HKEY_CURRENT_USER, (m_root + "\\Stand-in").c_str(), 0, KEY_ALL_ACCESS,
                          &standIn);
            RegOverridePredefKey(HKEY_CURRENT_USER, standIn);
            SetText(key, "redirected");
            static_cast<void>(Cached(key));
            const bool plain = Cached(key) == kPlain;
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
            SetText(key, "real");
            static_cast<void>(Cached(key));
            const bool stillPlain = Cached(key) == kPlain;
            std::exit(plain && stillPlain && cache::Held().off ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each patched call fails; the cache then answers nothing, or only what the
// registry holds.
template <int Tag> struct Failing;
// Each replacement must match the signature and calling convention of the function it stands in
// for, because callers reach it through the same import slot.
template <> struct Failing<0> {
    static LONG WINAPI Call(HKEY, BOOL, DWORD, HANDLE, BOOL) { return ERROR_ACCESS_DENIED; }
};
template <> struct Failing<1> {
    static HANDLE WINAPI Call(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) { return nullptr; }
};
template <> struct Failing<2> {
    static DWORD WINAPI Call(DWORD, const HANDLE*, BOOL, DWORD) { return WAIT_FAILED; }
};

TEST_F(RegistryCacheTest, AWatchAnEventOrAWaitThatFailsMeansNoKeptAnswer) {
    const struct {
        const char* library;
        const char* function;
        void* replacement;
        // Where this is true, a plain answer after a change to the kept key counts as a failure
        // too.
        bool answersFresh; // a failed wait still reads the registry through the watches
    } faults[] = {
        {"advapi32.dll", "RegNotifyChangeKeyValue", reinterpret_cast<void*>(&Failing<0>::Call),
         false},
        {"kernel32.dll", "CreateEventW", reinterpret_cast<void*>(&Failing<1>::Call), false},
        {"kernel32.dll", "WaitForMultipleObjects", reinterpret_cast<void*>(&Failing<2>::Call),
         true},
    };
    int round = 0;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.function);
        const std::string path = m_root + "\\Fault" + std::to_string(round++);
        SetText(path, "before");
        // Kept before the fault, the answer must go with the first failure.
        for (int read = 0; read < 3; ++read)
            static_cast<void>(Cached(path));
        // The patch covers the test executable's own imports, which reaches the cache because it
        // is compiled into it.
        ImportPatch patch(GetModuleHandleA(nullptr), fault.library, fault.function,
                          fault.replacement);
        // Without this check the round could pass with the real function still in place.
        ASSERT_TRUE(patch.Applied());
        // Several writes in a row show an answer that is right once and then sticks: "one" given
        // after "two" was written fails.
        for (const char* text : {"one", "two", "three"}) {
            SetText(path, text);
            const std::string answer = Cached(path);
            EXPECT_TRUE(answer == Text(text) || (!fault.answersFresh && answer == kPlain))
                << answer;
        }
        // This key is first read while the fault is in force, so its watch has to be set up under
        // failure.
        const std::string fresh = m_root + "\\Fresh" + std::to_string(round);
        SetText(fresh, "fresh");
        for (int read = 0; read < 3; ++read) {
            const std::string answer = Cached(fresh);
            EXPECT_TRUE(answer == kPlain || (fault.answersFresh && answer == Text("fresh")))
                << answer;
        }
    }
}

VELORA_THREADED_TEST_F(RegistryCacheTest, ReadersOnManyThreadsNeverSeeLessThanTheWritesDone) {
    constexpr DWORD kWrites = 1500;
    constexpr int kReaders = 6;
    const std::string path = Key();
    const auto write = [&](DWORD number) {
        WriteValue(HKEY_CURRENT_USER, path.c_str(), kValue, REG_DWORD, &number, sizeof number);
    };
    // The value must exist before the readers start.
    write(0);
    std::atomic<DWORD> completed{0};
    std::atomic<bool> done{false};
    std::atomic<long> stale{0};
    std::atomic<long> kept{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < kReaders; ++reader)
        readers.emplace_back([&] {
            while (!done.load()) {
                // Taken before the cache is asked, so every write counted here had finished by
                // then. With 7 counted, an answer of 8 is fine, as that write may be under way,
                // but 6 is stale.
                const DWORD before = completed.load();
                const auto value = cache::Value(HKEY_CURRENT_USER, path, kValue);
                if (!value || value->code != ERROR_SUCCESS || value->bytes.size() != 4)
                    continue;
                DWORD number = 0;
                std::memcpy(&number, value->bytes.data(), sizeof number);
                ++kept;
                if (number < before)
                    ++stale;
            }
        });
    for (DWORD number = 1; number <= kWrites; ++number) {
        write(number);
        // Published only after the write has returned; the other order would let readers call a
        // correct answer stale.
        completed.store(number);
    }
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, stale.load());
    // Plain reads are skipped by the readers, so without this a cache that never answered would
    // pass.
    EXPECT_GT(kept.load(), 0);
}

} // namespace
} // namespace velora::test
