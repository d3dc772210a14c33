// Component and object property values on Wine's registry, each test in its
// own sandbox standing in for HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
#include "velora/VLServices.h"

#include "GuidText.h"
#include "ImportPatch.h"
#include "Owner.h"
#include "RegistryContents.h"
#include "RegistryFaults.h"
#include "RegistrySandbox.h"
#include "TestPrelude.h"
#include "ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velora::test {
namespace {

// Seeds the size outputs before a call. A size that still equals this afterwards was not written;
// the values stored by these tests are a few bytes long, so no real size can be mistaken for it.
constexpr unsigned long kUntouched = 0xDEADBEEF;
// Plays the same part for the type output: the tests find it unchanged after size queries and
// after reads into a buffer that is too short.
constexpr tagVLVALUETYPE kTypeUntouched = static_cast<tagVLVALUETYPE>(77);

constexpr GUID kComponent = {
    0x8269AA62, 0x4083, 0x4039, {0xA9, 0x87, 0xAA, 0xFC, 0x46, 0xF5, 0x11, 0x32}};
// The same identifier is spelled out as text in kObjectKey and in the key chain test, so a change
// here has to be made there too.
constexpr GUID kObject = {
    0x10F42382, 0x9799, 0x449B, {0x8D, 0x98, 0x49, 0x20, 0x87, 0x05, 0x02, 0x56}};
// Tests plant values under this path and read them back through kComponent, so the two must name
// the same component. The three paths build on one another and rely on being initialised in the
// order they are defined.
const std::string kComponentKey = kComponentRoot + kMP3Writer.guidText;
const std::string kObjectKey = kComponentKey + "\\Object\\{10F42382-9799-449B-8D98-492087050256}";
const std::string kDefaultSettings = kObjectKey + "\\Default Settings";

// GetModuleHandleA takes no reference, so there is nothing to release; the module must already be
// loaded, or the result is null.
HMODULE Module() { return GetModuleHandleA(velora::test::kModuleFile); }

// The record starts zeroed, so a shorter name ends in zeros without its terminator being copied.
// The copy has no bound of its own: the name must fit the array, and one that fills it is left
// unterminated.
tagVLCLIENTID Client(const std::string& name) {
    tagVLCLIENTID client{};
    std::memcpy(client.szClientName, name.data(), name.size());
    return client;
}

// The path carries no root, so the same text serves under HKEY_LOCAL_MACHINE for machine values
// and under HKEY_CURRENT_USER for per-user ones.
std::string UserSettings(const std::string& client) {
    return kObjectKey + "\\User Settings\\" + client;
}

// Saved as binary: the platform's text reads add a terminator where there is
// room for one.
tagVLINTRFCRESULT SaveBytes(const tagVLCLIENTID& client, int perUser, const char* name,
                            std::string text) {
    // The text is taken by value because the call wants a pointer to writable bytes. size() leaves
    // out the string's own zero, so "low" is saved as 3 bytes.
    return VLSaveObjectPropertyValue(kComponent, kObject, client, perUser, name, VLVALUETYPE_BINARY,
                                     reinterpret_cast<unsigned char*>(text.data()),
                                     static_cast<unsigned long>(text.size()));
}

// The bytes read back, or "<result N>" when the retrieve fails.
std::string RetrieveBytes(const tagVLCLIENTID& client, int perUser, int defaultSettings,
                          const char* name) {
    // Values read through this helper must fit 64 bytes; a longer one would come back as a failed
    // result, not as a shortened text.
    unsigned char buffer[64];
    unsigned long size = 0;
    tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
    const tagVLINTRFCRESULT result =
        VLRetrieveObjectPropertyValue(kComponent, kObject, client, perUser, defaultSettings, name,
                                      &type, buffer, sizeof buffer, &size);
    if (result != VLINTRFC_OK)
        return "<result " + std::to_string(result) + ">";
    // Built from the reported size and not from a terminator, so a wrong size shows up as a wrong
    // text.
    return std::string(reinterpret_cast<char*>(buffer), size);
}

using PropertyValuesTest = RegistrySandboxTest;

// Saves under one spelling and reads under the other, in both directions, so a mapping done only
// on save or only on retrieve would be caught.
TEST_F(PropertyValuesTest, AnEmptyClientNameIsTheDefaultClient) {
    ASSERT_EQ(VLINTRFC_OK, SaveBytes(Client(""), 0, "Quality", "low"));
    EXPECT_EQ("low", RetrieveBytes(Client("Default Client"), 0, 0, "Quality"));
    ASSERT_EQ(VLINTRFC_OK, SaveBytes(Client("Default Client"), 0, "Quality", "high"));
    EXPECT_EQ("high", RetrieveBytes(Client(""), 0, 0, "Quality"));
    // A single client key proves that both saves met in one place, and not that two keys happened
    // to hold equal values.
    EXPECT_EQ((std::vector<std::string>{"Default Client"}),
              SubKeyNames(HKEY_LOCAL_MACHINE, kObjectKey + "\\User Settings"));
    // 13 is the number the retrieve gives here for a value that is not there. An unknown client
    // does not fall back to the default client's "high".
    EXPECT_EQ("<result 13>", RetrieveBytes(Client("Other"), 0, 0, "Quality"));
}

// The two values have different names, so reading each with the opposite flag must fail: neither
// root is a fallback for the other.
TEST_F(PropertyValuesTest, PerUserAndMachineValuesAreApart) {
    const tagVLCLIENTID client = Client("Player");
    ASSERT_EQ(VLINTRFC_OK, SaveBytes(client, 1, "Mine", "user"));
    ASSERT_EQ(VLINTRFC_OK, SaveBytes(client, 0, "Ours", "machine"));
    EXPECT_EQ("user", RetrieveBytes(client, 1, 0, "Mine"));
    EXPECT_EQ("<result 13>", RetrieveBytes(client, 0, 0, "Mine"));
    EXPECT_EQ("machine", RetrieveBytes(client, 0, 0, "Ours"));
    EXPECT_EQ("<result 13>", RetrieveBytes(client, 1, 0, "Ours"));
    // Looks at the registry directly, since a save and a retrieve that both picked the wrong root
    // would still agree with each other.
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, UserSettings("Player"), "Mine"));
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, UserSettings("Player"), "Ours"));
}

// Three places hold a "Rate", each with a different text, so the text returned tells which one was
// read. The lengths 7 and 4 leave out the literals' terminators.
TEST_F(PropertyValuesTest, DefaultSettingsIgnoreTheClientAndThePerUserFlag) {
    WriteValue(HKEY_LOCAL_MACHINE, kDefaultSettings, "Rate", REG_BINARY, "machine", 7);
    WriteValue(HKEY_CURRENT_USER, kDefaultSettings, "Rate", REG_BINARY, "user", 4);
    // A decoy: this is what Player's per-user settings would give if the default settings flag did
    // not take precedence over client and perUser.
    ASSERT_EQ(VLINTRFC_OK, SaveBytes(Client("Player"), 1, "Rate", "client"));
    for (const char* client : {"", "Player", "Nobody"})
        for (int perUser : {0, 1}) {
            SCOPED_TRACE(std::string(client) + (perUser ? " per user" : " machine"));
            EXPECT_EQ("machine", RetrieveBytes(Client(client), perUser, 1, "Rate"));
        }
}

// The component and the object hold a value of the same name but of different size and type, 6
// binary bytes against a 4-byte DWORD, so reading from the wrong key shows in both outputs.
TEST_F(PropertyValuesTest, RetrieveSizes) {
    const DWORD stored = 0x12345678;
    WriteValue(HKEY_LOCAL_MACHINE, kComponentKey, "Bytes", REG_BINARY, "abcdef", 6);
    WriteValue(HKEY_LOCAL_MACHINE, UserSettings("Default Client"), "Bytes", REG_DWORD, &stored,
               sizeof stored);
    // The rows fix the contract: the stored size is reported even when the buffer is missing or
    // too short, while the type is written only when the data is delivered.
    const struct {
        const char* what;
        bool object;
        bool withBuffer;
        unsigned long capacity;
        tagVLINTRFCRESULT result;
        unsigned long size;
        tagVLVALUETYPE type;
    } cases[] = {
        {"component size query", false, false, 0, VLINTRFC_OK, 6, kTypeUntouched},
        {"component one byte short", false, true, 5, VLINTRFC_ERR_REGISTRY, 6, kTypeUntouched},
        {"component exact", false, true, 6, VLINTRFC_OK, 6, VLVALUETYPE_BINARY},
        {"object size query", true, false, 0, VLINTRFC_OK, 4, kTypeUntouched},
        {"object one byte short", true, true, 3, VLINTRFC_ERR_REGISTRY, 4, kTypeUntouched},
        {"object exact", true, true, 4, VLINTRFC_OK, 4, VLVALUETYPE_DWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed and larger than the greatest capacity used, 6, so the byte just past the capacity
        // can be examined in every row.
        unsigned char buffer[8] = {};
        unsigned char* data = c.withBuffer ? buffer : nullptr;
        unsigned long size = kUntouched;
        tagVLVALUETYPE type = kTypeUntouched;
        const tagVLINTRFCRESULT result =
            c.object ? VLRetrieveObjectPropertyValue(kComponent, kObject, Client(""), 0, 0, "Bytes",
                                                     &type, data, c.capacity, &size)
                     : VLRetrieveComponentPropertyValue(kComponent, "Bytes", &type, data,
                                                        c.capacity, &size);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.type, type);
        // In the short reads a stray write would leave a nonzero byte here: 'f' at index 5 for the
        // component, and 0x12, the last byte of 0x12345678 in memory, at index 3 for the object.
        EXPECT_EQ(0, buffer[c.capacity]) << "written beyond the capacity";
    }
}

TEST_F(PropertyValuesTest, RoundTripsStoreExactlyTheBytesGiven) {
    DWORD number = 0xA1B2C3D4;
    unsigned char text[] = {'a', 'b', 'c'};
    // The text in "what" is also the name the value is saved under, so the rows do not overwrite
    // one another.
    const struct {
        const char* what;
        tagVLVALUETYPE type;
        unsigned char* data;
        unsigned long length;
        DWORD registryType;
    } cases[] = {
        {"DWORD", VLVALUETYPE_DWORD, reinterpret_cast<unsigned char*>(&number), 4, REG_DWORD},
        {"three-byte string", VLVALUETYPE_STRING, text, 3, REG_SZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied before the first call, so the comparisons below do not depend on the caller's
        // buffer staying as it was.
        const std::vector<unsigned char> expected(c.data, c.data + c.length);
        ASSERT_EQ(VLINTRFC_OK,
                  VLSaveComponentPropertyValue(kComponent, c.what, c.type, c.data, c.length));
        ASSERT_EQ(VLINTRFC_OK, VLSaveObjectPropertyValue(kComponent, kObject, Client("Player"), 1,
                                                         c.what, c.type, c.data, c.length));
        // The component value is looked for under the machine root and the object value under the
        // user's, because the object was saved with perUser set to 1.
        for (const auto& [root, path] : {std::pair{HKEY_LOCAL_MACHINE, kComponentKey},
                                         std::pair{HKEY_CURRENT_USER, UserSettings("Player")}}) {
            const std::optional<StoredValue> stored = ReadValue(root, path, c.what);
            ASSERT_TRUE(stored);
            EXPECT_EQ(c.registryType, stored->type);
            EXPECT_EQ(expected, stored->bytes);
        }

        unsigned long queried = kUntouched;
        // The type pointer may be null as well as the buffer when just the size is wanted.
        EXPECT_EQ(VLINTRFC_OK, VLRetrieveComponentPropertyValue(kComponent, c.what, nullptr,
                                                                nullptr, 0, &queried));
        EXPECT_EQ(c.length, queried);

        // Sized to the stored length exactly, so an equal vector means that the whole value
        // arrived without needing spare room for a terminator.
        std::vector<unsigned char> component(c.length);
        std::vector<unsigned char> object(c.length);
        unsigned long componentSize = kUntouched;
        unsigned long objectSize = kUntouched;
        tagVLVALUETYPE componentType = kTypeUntouched;
        tagVLVALUETYPE objectType = kTypeUntouched;
        EXPECT_EQ(VLINTRFC_OK,
                  VLRetrieveComponentPropertyValue(kComponent, c.what, &componentType,
                                                   component.data(), c.length, &componentSize));
        EXPECT_EQ(VLINTRFC_OK,
                  VLRetrieveObjectPropertyValue(kComponent, kObject, Client("Player"), 1, 0, c.what,
                                                &objectType, object.data(), c.length, &objectSize));
        EXPECT_EQ(expected, component);
        EXPECT_EQ(expected, object);
        EXPECT_EQ(c.length, componentSize);
        EXPECT_EQ(c.length, objectSize);
        EXPECT_EQ(c.type, componentType);
        EXPECT_EQ(c.type, objectType);
    }
}

// A text is stored with exactly the bytes given, even when the caller's memory
// holds a zero right after them; the platform puts a zero after it when the
// read buffer has room for one, but the size reported stays the stored count.
TEST_F(PropertyValuesTest, AnUnterminatedTextReportsItsStoredSizeWhateverTheBuffer) {
    // The zero is in memory but outside the length of 3 that is passed. A save that looked past
    // its length would store 4 bytes, and the size check below would see it.
    unsigned char text[] = {'a', 'b', 'c', '\0'};
    ASSERT_EQ(VLINTRFC_OK,
              VLSaveComponentPropertyValue(kComponent, "Text", VLVALUETYPE_STRING, text, 3));
    ASSERT_EQ(VLINTRFC_OK, VLSaveObjectPropertyValue(kComponent, kObject, Client(""), 0, "Text",
                                                     VLVALUETYPE_STRING, text, 3));
    // The capacities go round the stored size of 3: 2 fails, 3 is enough without a terminator, and
    // 4 and 64 leave room for one.
    const struct {
        const char* what;
        bool withBuffer;
        unsigned long capacity;
        tagVLINTRFCRESULT result;
        tagVLVALUETYPE type;
    } cases[] = {
        {"size query", false, 0, VLINTRFC_OK, kTypeUntouched},
        {"one byte short", true, 2, VLINTRFC_ERR_REGISTRY, kTypeUntouched},
        {"exact", true, 3, VLINTRFC_OK, VLVALUETYPE_STRING},
        {"room for a terminator", true, 4, VLINTRFC_OK, VLVALUETYPE_STRING},
        {"large buffer", true, 64, VLINTRFC_OK, VLVALUETYPE_STRING},
    };
    for (const auto& c : cases) {
        for (const bool object : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (object ? ", object" : ", component"));
            unsigned char buffer[64];
            std::memset(buffer, 'x', sizeof buffer);
            unsigned char* data = c.withBuffer ? buffer : nullptr;
            unsigned long size = kUntouched;
            tagVLVALUETYPE type = kTypeUntouched;
            const tagVLINTRFCRESULT result =
                object ? VLRetrieveObjectPropertyValue(kComponent, kObject, Client(""), 0, 0,
                                                       "Text", &type, data, c.capacity, &size)
                       : VLRetrieveComponentPropertyValue(kComponent, "Text", &type, data,
                                                          c.capacity, &size);
            EXPECT_EQ(c.result, result);
            // Expected in every row, the failing one included, so the size never counts a
            // terminator the platform adds nor shrinks to the capacity.
            EXPECT_EQ(3u, size);
            EXPECT_EQ(c.type, type);
            // Compares the three stored bytes and no more, since what follows them depends on the
            // room in the buffer.
            if (c.result == VLINTRFC_OK && c.withBuffer) {
                EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));
            }
        }
    }
}

TEST_F(PropertyValuesTest, TheFirstSaveCreatesTheWholeKeyChain) {
    // The test proves creation only if nothing is there beforehand, so the starting state is
    // checked first.
    ASSERT_EQ("<missing>", DumpTree(HKEY_CURRENT_USER, "SOFTWARE"));
    ASSERT_EQ(VLINTRFC_OK, SaveBytes(Client("Player"), 1, "Volume", "11"));
    // From here down each level must have exactly one child, which shows that the missing keys
    // were made and that no stray sibling came with them.
    EXPECT_EQ((std::vector<std::string>{"Object"}), SubKeyNames(HKEY_CURRENT_USER, kComponentKey));
    EXPECT_EQ((std::vector<std::string>{"{10F42382-9799-449B-8D98-492087050256}"}),
              SubKeyNames(HKEY_CURRENT_USER, kComponentKey + "\\Object"));
    EXPECT_EQ((std::vector<std::string>{"User Settings"}),
              SubKeyNames(HKEY_CURRENT_USER, kObjectKey));
    EXPECT_EQ((std::vector<std::string>{"Player"}),
              SubKeyNames(HKEY_CURRENT_USER, kObjectKey + "\\User Settings"));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kComponentKey, nullptr))
        << "the component key holds no values under the user's root";
    // A per-user save must not create its path under the machine root as well.
    EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

// Runs the same three calls for the client's path and for the default settings path: a query
// without a buffer, a buffer one byte short, and one that fits exactly.
TEST_F(PropertyValuesTest, SettingsPathSizes) {
    for (const auto& [defaultSettings, expected] :
         {std::pair{0, UserSettings("Player")}, std::pair{1, kDefaultSettings}}) {
        SCOPED_TRACE(expected);
        const tagVLCLIENTID client = Client("Player");
        unsigned long needed = kUntouched;
        ASSERT_EQ(VLINTRFC_OK,
                  VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, client,
                                                             defaultSettings, nullptr, 0, &needed));
        // The size asked for counts the terminator, so a path of n characters needs n + 1 bytes.
        EXPECT_EQ(expected.size() + 1, needed);

        // Room for the path, its terminator and one guard byte that must still be 'x' at the end.
        std::vector<char> buffer(expected.size() + 2, 'x');
        needed = kUntouched;
        // The capacity given is the path's length without its terminator, the largest one that
        // must still be refused.
        EXPECT_EQ(VLINTRFC_ERR_BUFFER_TOO_SMALL, VLQueryRegistrySubKeyNameForObjectSettings(
                                                     kComponent, kObject, client, defaultSettings,
                                                     buffer.data(), expected.size(), &needed));
        EXPECT_EQ(expected.size() + 1, needed);
        // A refused call leaves the buffer alone and does not write a cut-off path.
        EXPECT_EQ('x', buffer[0]);

        needed = kUntouched;
        EXPECT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForObjectSettings(
                                   kComponent, kObject, client, defaultSettings, buffer.data(),
                                   expected.size() + 1, &needed));
        // The comparison reads up to the first zero, so it also shows that the path was terminated
        // within the exact capacity.
        EXPECT_EQ(expected, buffer.data());
        // The needed size is an output of the query and of the too-small answer; a call that
        // delivers the path does not write it.
        EXPECT_EQ(kUntouched, needed);
        EXPECT_EQ('x', buffer[expected.size() + 1]);
    }
    EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE")) << "the query touches no key";
}

TEST_F(PropertyValuesTest, DeniedMachineWritesGiveAccessDenied) {
    // Stays in force to the end of the test, so the per-user save in the last line succeeds while
    // machine writes are still refused.
    MachineWritesDenied denied(Module());
    unsigned char byte = 1;
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED,
              VLSaveComponentPropertyValue(kComponent, "Value", VLVALUETYPE_BINARY, &byte, 1));
    EXPECT_EQ(VLINTRFC_ERR_ACCESS_DENIED, SaveBytes(Client("Player"), 0, "Value", "x"));
    // The refused saves must not leave a partly built key chain behind.
    EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
    EXPECT_EQ(VLINTRFC_OK, SaveBytes(Client("Player"), 1, "Value", "x"));
}

// A client record at the very end of readable memory, its name filling the
// array without a terminator: reading one byte further would fault.
class ClientAtEndOfMemory {
public:
    // Takes two adjoining pages, bars access to the second, and places the record so that its last
    // byte is the last byte of the first. With 4096-byte pages the record starts at 4096 minus its
    // own size.
    ClientAtEndOfMemory() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_pages = static_cast<char*>(
            VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        // VirtualProtect fails without somewhere to store the old protection, even though it is
        // not used afterwards.
        DWORD previous = 0;
        EXPECT_TRUE(
            VirtualProtect(m_pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &previous));
        m_client =
            reinterpret_cast<tagVLCLIENTID*>(m_pages + info.dwPageSize - sizeof(tagVLCLIENTID));
        std::memset(m_client->szClientName, 'c', sizeof m_client->szClientName);
    }
    // The destructor frees the pages, so a copy would free them a second time.
    ClientAtEndOfMemory(const ClientAtEndOfMemory&) = delete;
    ClientAtEndOfMemory& operator=(const ClientAtEndOfMemory&) = delete;
    // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned, which is why m_pages
    // is kept beside m_client.
    ~ClientAtEndOfMemory() { VirtualFree(m_pages, 0, MEM_RELEASE); }

    const tagVLCLIENTID& Get() const { return *m_client; }

private:
    char* m_pages = nullptr;
    tagVLCLIENTID* m_client = nullptr;
};

// Collects the bad calls first and then runs them in one loop. They share one size and one type
// output, so a single check after the loop shows that none of them wrote to either.
TEST_F(PropertyValuesTest, UnusableArgumentsAreRefusedBeforeAnythingIsTouched) {
    const ClientAtEndOfMemory unterminated;
    const tagVLCLIENTID& tooLong = unterminated.Get();
    unsigned char byte = 1;
    unsigned long size = kUntouched;
    tagVLVALUETYPE type = kTypeUntouched;
    char path[1024];
    // These run after the list is complete. Capturing by reference is fine for the locals above,
    // which live until the end of the test.
    std::vector<std::function<tagVLINTRFCRESULT()>> calls = {
        [&] {
            return VLSaveComponentPropertyValue(kComponent, nullptr, VLVALUETYPE_BINARY, &byte, 1);
        },
        [&] { return VLSaveComponentPropertyValue(kComponent, "", VLVALUETYPE_BINARY, &byte, 1); },
        [&] { return VLRetrieveComponentPropertyValue(kComponent, "", &type, &byte, 1, &size); },
        [&] {
            return VLSaveComponentPropertyValue(kComponent, "V", VLVALUETYPE_BINARY, nullptr, 1);
        },
        [&] {
            return VLRetrieveComponentPropertyValue(kComponent, nullptr, &type, &byte, 1, &size);
        },
        [&] { return VLRetrieveComponentPropertyValue(kComponent, "V", &type, &byte, 1, nullptr); },
        [&] {
            return VLSaveObjectPropertyValue(kComponent, kObject, Client(""), 0, nullptr,
                                             VLVALUETYPE_BINARY, &byte, 1);
        },
        [&] {
            return VLSaveObjectPropertyValue(kComponent, kObject, Client(""), 0, "V",
                                             VLVALUETYPE_BINARY, nullptr, 1);
        },
        [&] {
            return VLSaveObjectPropertyValue(kComponent, kObject, tooLong, 0, "V",
                                             VLVALUETYPE_BINARY, &byte, 1);
        },
        [&] {
            return VLSaveObjectPropertyValue(kComponent, kObject, tooLong, 1, "V",
                                             VLVALUETYPE_BINARY, &byte, 1);
        },
        [&] {
            return VLRetrieveObjectPropertyValue(kComponent, kObject, Client(""), 0, 0, nullptr,
                                                 &type, &byte, 1, &size);
        },
        [&] {
            return VLRetrieveObjectPropertyValue(kComponent, kObject, Client(""), 0, 0, "V", &type,
                                                 &byte, 1, nullptr);
        },
        [&] {
            return VLRetrieveObjectPropertyValue(kComponent, kObject, tooLong, 0, 0, "V", &type,
                                                 &byte, 1, &size);
        },
        [&] {
            return VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, tooLong, 0, path,
                                                              sizeof path, &size);
        },
    };
    // A client name is one key name: a backslash in it would address another
    // client's key, or "User Settings" itself.
    for (const char* name : {"\\", "a\\", "\\a", "a\\b"}) {
        // One name per position of the backslash: alone, at the end, at the start and in the
        // middle.
        const tagVLCLIENTID client = Client(name);
        for (int perUser : {0, 1}) {
            // client and perUser are captured by value because they belong to the loops and are
            // gone by the time the call is run.
            calls.push_back([&, client, perUser] {
                return VLSaveObjectPropertyValue(kComponent, kObject, client, perUser, "V",
                                                 VLVALUETYPE_BINARY, &byte, 1);
            });
            calls.push_back([&, client, perUser] {
                return VLRetrieveObjectPropertyValue(kComponent, kObject, client, perUser, 0, "V",
                                                     &type, &byte, 1, &size);
            });
        }
        calls.push_back([&, client] {
            return VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, client, 0, path,
                                                              sizeof path, &size);
        });
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A failure is traced by its index. The fixed calls are 0 to 13, then each name adds five:
        // save and retrieve for the machine, save and retrieve for the user, and the path query.
        // Index 20 is thus the machine retrieve for "a\\".
        SCOPED_TRACE(i);
        EXPECT_EQ(VLINTRFC_ERR_INVALID_ARGUMENT, calls[i]());
    }
    EXPECT_EQ(kUntouched, size);
    EXPECT_EQ(kTypeUntouched, type);
    // ~0ul is 4294967295 where unsigned long has 32 bits, as on Windows. This is not an argument
    // error like the ones above, but it too must leave the registry empty.
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLSaveComponentPropertyValue(kComponent, "V", VLVALUETYPE_STRING, &byte, ~0ul))
        << "a text length that no memory can hold";
    // Has to come before the next save, which succeeds and creates the component's key.
    EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
    EXPECT_EQ("<missing>", DumpTree(HKEY_CURRENT_USER, "SOFTWARE"));

    // Null data is refused above with a length of 1 and accepted here with 0, so it is the pair
    // that is judged and not the pointer alone.
    EXPECT_EQ(VLINTRFC_OK,
              VLSaveComponentPropertyValue(kComponent, "Empty", VLVALUETYPE_BINARY, nullptr, 0))
        << "no bytes need no data";
    // No default settings exist, so the expected failure is the registry's. An invalid argument
    // result here would mean that the client name had been examined after all.
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY, VLRetrieveObjectPropertyValue(kComponent, kObject, tooLong, 0,
                                                                   1, "V", &type, &byte, 1, &size))
        << "default settings read no client name";
    EXPECT_EQ(VLINTRFC_ERR_REGISTRY,
              VLRetrieveObjectPropertyValue(kComponent, kObject, Client("a\\b"), 0, 1, "V", &type,
                                            &byte, 1, &size));
}

// The name has as many characters as the limit allows, so a check that is off by one would refuse
// it.
TEST_F(PropertyValuesTest, TheLongestClientNamePassesTheLengthCheck) {
    const std::string name(VL_MAX_CLIENT_NAME, 'c');
    unsigned long needed = kUntouched;
    ASSERT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForObjectSettings(
                               kComponent, kObject, Client(name), 0, nullptr, 0, &needed));
    // The size includes the terminator, so the longest path has 1023 characters.
    EXPECT_EQ(1024u, needed);
    // Rules out one result only: whether the registry accepts a key name of this length is left
    // open.
    EXPECT_NE(VLINTRFC_ERR_INVALID_ARGUMENT, SaveBytes(Client(name), 0, "V", "x"));
}

// The function that ObjectTextFails forwards to. It must be set before a patched call asks for the
// text of another identifier, such as the component's.
decltype(&StringFromCLSID) s_stringFromClsid = nullptr;

// Fails for kObject alone and lets the component's text succeed, so the result can be pinned on
// the object identifier.
HRESULT WINAPI ObjectTextFails(REFCLSID guid, LPOLESTR* text) {
    if (IsEqualGUID(guid, kObject)) {
        *text = nullptr;
        return E_OUTOFMEMORY;
    }
    return s_stringFromClsid(guid, text);
}

TEST_F(PropertyValuesTest, GuidsWithoutTextTouchNothing) {
    unsigned char byte = 1;
    unsigned long size = kUntouched;
    tagVLVALUETYPE type = kTypeUntouched;
    char path[1024];
    const tagVLCLIENTID client = Client("Player");
    // Covers the save, both kinds of retrieve and the path query, since each of them has to build
    // the object's path.
    const std::function<tagVLINTRFCRESULT()> objectCalls[] = {
        [&] {
            return VLSaveObjectPropertyValue(kComponent, kObject, client, 0, "V",
                                             VLVALUETYPE_BINARY, &byte, 1);
        },
        [&] {
            return VLRetrieveObjectPropertyValue(kComponent, kObject, client, 1, 0, "V", &type,
                                                 &byte, 1, &size);
        },
        [&] {
            return VLRetrieveObjectPropertyValue(kComponent, kObject, client, 0, 1, "V", &type,
                                                 &byte, 1, &size);
        },
        [&] {
            return VLQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, client, 0, path,
                                                              sizeof path, &size);
        },
    };
    {
        // The block ends this patch's lifetime before the next one is installed, so the two
        // failures are not mixed.
        ImportPatch objectFails(Module(), "ole32.dll", "StringFromCLSID",
                                reinterpret_cast<void*>(&ObjectTextFails));
        s_stringFromClsid = objectFails.Original<decltype(&StringFromCLSID)>();
        for (const auto& call : objectCalls)
            EXPECT_EQ(VLINTRFC_ERR_BAD_OBJECT_ID, call());
    }
    {
        // The same four calls must now report the component's identifier, joined by the two calls
        // that take no object.
        GuidTextFails fails(Module());
        for (const auto& call : objectCalls)
            EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID, call());
        EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID,
                  VLSaveComponentPropertyValue(kComponent, "V", VLVALUETYPE_BINARY, &byte, 1));
        EXPECT_EQ(VLINTRFC_ERR_BAD_COMPONENT_ID,
                  VLRetrieveComponentPropertyValue(kComponent, "V", &type, &byte, 1, &size));
    }
    // None of the failed calls may have written to the outputs, whichever identifier was at fault.
    EXPECT_EQ(kUntouched, size);
    EXPECT_EQ(kTypeUntouched, type);
    EXPECT_EQ("<missing>", DumpTree(HKEY_LOCAL_MACHINE, "SOFTWARE"));
    EXPECT_EQ("<missing>", DumpTree(HKEY_CURRENT_USER, "SOFTWARE"));
}

// A reconciliation: the machine map and the user map name "Song" with
// different identifiers, and the user's settings lie under the user's. A
// component of these tests alone: a move's notice is the session's, and a
// test process ended mid-move leaves its component's raised.
constexpr GUID kMoving = {
    0x5B0F6E21, 0x8C3A, 0x4D47, {0xB2, 0x19, 0x6E, 0x0A, 0x93, 0x58, 0xC4, 0x1D}};
const std::string kMovingKey = kComponentRoot + GuidText(kMoving);
// The identifier that wins: the reconciliation test expects the mover to return this one.
constexpr GUID kMachineId = {
    0x3D1C7A10, 0x51E2, 0x4B7F, {0x9A, 0x11, 0x0C, 0x5E, 0x77, 0x21, 0x8B, 0x02}};
constexpr GUID kUserId = {
    0x7A0E94C3, 0x2B6D, 0x4F18, {0x83, 0x5C, 0xE1, 0x09, 0x4D, 0x36, 0xA2, 0x7F}};

// Names the same component and client as SaveLate, so a value saved there is found here under the
// identifier it was saved with.
std::string SettingsUnder(const GUID& identifier) {
    return kMovingKey + "\\Object\\" + GuidText(identifier) + "\\User Settings\\Player";
}

// The "Volume" value gives the move something to copy and then delete; the paused deletion that
// the test waits for depends on it.
void PlantReconciliation() {
    const std::string map = kMovingKey + "\\Object ID Map";
    WriteValue(HKEY_LOCAL_MACHINE, map, "Song", REG_BINARY, &kMachineId, sizeof kMachineId);
    WriteValue(HKEY_CURRENT_USER, map, "Song", REG_BINARY, &kUserId, sizeof kUserId);
    WriteValue(HKEY_CURRENT_USER, SettingsUnder(kUserId), "Volume", REG_BINARY, "u", 1);
}

// Writes "Late", a name the planted settings do not use, so finding it proves that this save was
// kept.
tagVLINTRFCRESULT SaveLate(const GUID& object, int perUser = 1) {
    unsigned char byte = 'x';
    return VLSaveObjectPropertyValue(kMoving, object, Client("Player"), perUser, "Late",
                                     VLVALUETYPE_BINARY, &byte, 1);
}

// A thread of its own (not std::thread) for the mover, so that the test can
// end it mid-call as a host that is killed.
DWORD WINAPI Reconcile(void* given) {
    // The identifier is written through the pointer the thread was given, so that variable must
    // outlive the thread.
    return static_cast<DWORD>(VLGenerateObjectID(kMoving, "Song", static_cast<GUID*>(given), 0));
}

// The first key deletion of the module (a move's, once its copy is made)
// waits until the test lets it go on.
HANDLE s_deletionReached = nullptr;
// Set by the test only in the round where the move goes on; in the other round the mover is ended
// while it still waits for this.
HANDLE s_deletionGoesOn = nullptr;
// Must hold the real function before the mover starts, since PausedDeletion forwards each call to
// it.
decltype(&RegDeleteKeyA) s_deleteKey = nullptr;
LONG WINAPI PausedDeletion(HKEY key, const char* path) {
    // A wait of 0 merely polls: a timeout means that no deletion has come by yet. The event stays
    // set once signalled, so later deletions pass straight through.
    if (s_deletionReached && WaitForSingleObject(s_deletionReached, 0) == WAIT_TIMEOUT) {
        SetEvent(s_deletionReached);
        // Limited to 30 seconds, so a test that fails early does not leave the mover hanging for
        // good.
        WaitForSingleObject(s_deletionGoesOn, 30000);
    }
    return s_deleteKey(key, path);
}

// The map lock as another program takes it: by a wait, since other test
// processes may keep the mutex open, and then creating it does not make this
// thread its owner.
class MapLockByHand {
public:
    MapLockByHand() {
        const std::string text = GuidText(kMoving);
        // The identifier's text is plain ASCII, so widening it character by character gives the
        // right mutex name.
        m_mutex =
            CreateMutexW(nullptr, FALSE,
                         (kObjectIdMapLockPrefix + std::wstring(text.begin(), text.end())).c_str());
        const DWORD taken = WaitForSingleObject(m_mutex, 30000);
        // An abandoned mutex also belongs to the waiter: its last owner ended without releasing
        // it, as a terminated mover does.
        m_held = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
    }
    MapLockByHand(const MapLockByHand&) = delete;
    MapLockByHand& operator=(const MapLockByHand&) = delete;
    ~MapLockByHand() {
        // A mutex can be released only by the thread that owns it, so this object must be
        // destroyed on the thread that made it, and must not release what it never got.
        if (m_held)
            ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
    bool Held() const { return m_held; }

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
};

// Whether a per-user save made on another thread returns while this thread
// holds the map lock.
bool SaveReturnsBesideTheMapLock() {
    const MapLockByHand lock;
    EXPECT_TRUE(lock.Held());
    // Shared with a saver that may outlive the call.
    const auto saved = std::make_shared<std::atomic<bool>>(false);
    // The save needs another thread because a Windows mutex lets its owner in again: on this
    // thread it would get through even if it did take the lock. The flag is captured as a shared
    // pointer, by value, so it survives a detached saver.
    std::thread saver([saved] {
        EXPECT_EQ(VLINTRFC_OK, SaveLate(kObject));
        *saved = true;
    });
    // Waits for at most 100 times 10 ms, about one second, and stops as soon as the save has
    // returned.
    for (int wait = 0; wait < 100 && !*saved; ++wait)
        Sleep(10);
    // Read once, so that the choice between join and detach and the value returned cannot
    // disagree.
    const bool returned = *saved;
    // A saver that has not returned may be waiting for the lock held here, which is released only
    // when this function ends; joining it would then never finish.
    if (returned)
        saver.join();
    else
        saver.detach();
    return returned;
}

// Per-user saves take no lock while no move of the component's user
// settings is announced; a machine save never does.
VELORA_THREADED_TEST_F(PropertyValuesTest, APerUserSaveTakesNoLockWhileNoMoveIsUnderWay) {
    // No conflicting maps have been planted in this test, so no move has been started for the
    // component.
    EXPECT_TRUE(SaveReturnsBesideTheMapLock()) << "a per-user save waited for the map lock";
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, SettingsUnder(kObject), "Late"));
    const MapLockByHand lock;
    EXPECT_EQ(VLINTRFC_OK, SaveLate(kObject, 0));
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, SettingsUnder(kObject), "Late"));
}

// A move has copied the user's settings and is about to delete them when a
// save writes below them: the save waits for the move and is made again
// after it, so that it is kept; and when the mover ends there, without
// lowering its notice, the next save takes the lock over, lowers the notice,
// and the saves after it take no lock again.
VELORA_THREADED_TEST_F(PropertyValuesTest, ASaveDuringAMoveWaitsForItAndIsKept) {
    // Both rounds take the same course up to the pause and differ in how the mover leaves it.
    for (const bool moverEnds : {false, true}) {
        SCOPED_TRACE(moverEnds ? "the mover ends mid-move" : "the move goes on");
        // The first round leaves its maps and settings behind, so the second needs a clean start
        // to have a move to make. On the first pass there may be nothing to delete, and the result
        // is not looked at.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kMovingKey.c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kMovingKey.c_str());
        PlantReconciliation();
        // Manual-reset and initially unset: PausedDeletion polls this event again on later
        // deletions, and the test's own wait must not clear it.
        s_deletionReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        s_deletionGoesOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            // The enclosing block keeps the patch in place until the mover has ended and the saver
            // has been joined.
            ImportPatch paused(Module(), "advapi32.dll", "RegDeleteKeyA",
                               reinterpret_cast<void*>(&PausedDeletion));
            s_deleteKey = paused.Original<decltype(&RegDeleteKeyA)>();
            GUID given{};
            const UniqueHandle mover(CreateThread(nullptr, 0, Reconcile, &given, 0, nullptr));
            ASSERT_TRUE(mover);
            // Once this returns, the mover stands at its first deletion, so the save that follows
            // is sure to fall inside the move.
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s_deletionReached, 30000));
            std::atomic<bool> saved{false};
            // Starts as a failure, so success can come only from the save itself. It needs no
            // atomic because it is read after the join.
            tagVLINTRFCRESULT result = VLINTRFC_ERR_REGISTRY;
            std::thread saver([&] {
                result = SaveLate(kUserId);
                saved = true;
            });
            // Gives the saver time to get through if nothing holds it back. A slow machine can
            // only hide a missing wait, not report one falsely, since a saver that has not started
            // also leaves the flag unset.
            Sleep(300);
            EXPECT_FALSE(saved) << "a save below keys being moved did not wait for the move";
            if (moverEnds) {
                // Ends the thread where it stands: its destructors do not run, and a mutex it owns
                // becomes abandoned.
                TerminateThread(mover.Get(), 1);
            } else {
                SetEvent(s_deletionGoesOn);
            }
            // TerminateThread only asks for the end, so both ways out wait here until the thread
            // is really gone.
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mover.Get(), 30000));
            // A mover that was ended may not have stored an identifier, so it is checked only when
            // the move was completed.
            if (!moverEnds) {
                EXPECT_TRUE(IsEqualGUID(kMachineId, given));
            }
            saver.join();
            EXPECT_EQ(VLINTRFC_OK, result);
        }
        // Closed after both threads are finished, since the mover waits on one of these handles.
        CloseHandle(s_deletionReached);
        CloseHandle(s_deletionGoesOn);
        s_deletionReached = nullptr;
        // Made after the late save, which is the one expected to have cleared up; a notice still
        // raised would make this save wait for the lock held beside it.
        EXPECT_TRUE(SaveReturnsBesideTheMapLock()) << "a notice left by the mover stayed raised";
        GUID given{};
        // Runs the reconciliation again, so that a move cut short gets its chance to finish before
        // the late value is looked for.
        EXPECT_EQ(VLINTRFC_OK, VLGenerateObjectID(kMoving, "Song", &given, 0));
        // The save named the user's identifier, but a later move may have carried the value over
        // to the machine's. Being found in either place counts as kept.
        const std::optional<StoredValue> late =
            ReadValue(HKEY_CURRENT_USER, SettingsUnder(kUserId), "Late");
        const std::optional<StoredValue> moved =
            ReadValue(HKEY_CURRENT_USER, SettingsUnder(kMachineId), "Late");
        EXPECT_TRUE(late || moved) << "a save reported as made was lost";
    }
}

} // namespace
} // namespace velora::test
