// The exported reads that the read cache answers: read until kept, then
// changed by plain registry calls, each answers what the registry holds.
// They run on the real registry (a sandbox's redirection keeps the cache
// off), on components of fresh GUIDs and a category of their own, removed
// afterwards.
#include "GuidText.h"
#include "TestPrelude.h"

#include "velora/VLServices.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace velora::test {
namespace {

// A failed CoCreateGuid is reported but does not stop the caller, which then goes on with the
// all-zero GUID set up here.
GUID FreshGuid() {
    GUID guid{};
    EXPECT_EQ(S_OK, CoCreateGuid(&guid));
    return guid;
}

// Creates the key with any missing parents, or opens it if it exists, so callers can name a deep
// path in one step. The value is written by a direct registry call and not through the services
// library, which is how a case changes data behind the cache's back. A null name writes the key's
// default value.
void SetValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data,
              DWORD size) {
    HKEY key = nullptr;
    // A fatal assertion returns from this helper only; the calling test continues, so a failed
    // create shows up as its own failure before the ones that follow from it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

// The size counts the terminating zero, as REG_SZ data should: "one" is stored as 4 bytes.
void SetText(HKEY root, const std::string& path, const char* name, const char* text) {
    SetValue(root, path, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

// Holds the identifiers of one component, object and category, and turns each exported read into a
// string. With failures turned into text as well, a single string comparison covers a changed
// value, a vanished one and a newly added one.
class CachedLookups : public ::testing::Test {
public:
    void SetUp() override {
        m_component = FreshGuid();
        m_object = FreshGuid();
        m_category = "Cache test " + GuidText(FreshGuid());
        // The cases spell this same name out in their "\\User Settings\\Cache client" paths; the
        // two must stay equal, or ObjectProperty would look under another client's key.
        std::strcpy(m_client.szClientName, "Cache client");
    }
    // Runs after each case as well as at the end of the test, so it must be repeatable. The delete
    // results are ignored because a case usually creates only some of these four trees, and some
    // cases delete their own.
    void TearDown() override {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegDeleteTreeA(root, ComponentPath().c_str());
            RegDeleteTreeA(root, CategoryPath().c_str());
        }
    }

    std::string ComponentPath() const { return kComponentRoot + GuidText(m_component); }
    std::string CategoryPath() const { return kComponentRoot + "Category\\" + m_category; }
    std::string ObjectPath() const { return ComponentPath() + "\\Object\\" + GuidText(m_object); }

    std::string FriendlyName() const {
        char name[256] = {};
        const auto result = VLGetComponentFriendlyName(m_component, name, sizeof name, nullptr);
        return result == VLINTRFC_OK ? name : "(result " + std::to_string(result) + ")";
    }
    // The value type is appended after a slash, so that a value whose type alone changes still
    // gives a different string.
    std::string ComponentProperty() const {
        unsigned char data[64] = {};
        unsigned long size = 0;
        tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
        const auto result = VLRetrieveComponentPropertyValue(m_component, "Property", &type, data,
                                                             sizeof data, &size);
        if (result != VLINTRFC_OK)
            return "(result " + std::to_string(result) + ")";
        // Built from the returned size and not from a terminator, since binary data need not end
        // in zero.
        return std::string(reinterpret_cast<char*>(data), size) + "/" + std::to_string(type);
    }
    // The cases use three combinations: (1, 0) reads the client's settings under
    // HKEY_CURRENT_USER, (0, 0) the client's settings under HKEY_LOCAL_MACHINE, and (0, 1) the
    // object's default settings there.
    std::string ObjectProperty(int perUser, int defaultSettings) const {
        unsigned char data[64] = {};
        unsigned long size = 0;
        tagVLVALUETYPE type = VLVALUETYPE_UNKNOWN;
        const auto result =
            VLRetrieveObjectPropertyValue(m_component, m_object, m_client, perUser, defaultSettings,
                                          "Setting", &type, data, sizeof data, &size);
        if (result != VLINTRFC_OK)
            return "(result " + std::to_string(result) + ")";
        return std::string(reinterpret_cast<char*>(data), size);
    }
    // Asks twice: first with no array to learn the count, then with an array to fetch the GUIDs. A
    // missing category and a failed second call give different texts.
    std::string Members() const {
        unsigned long count = 0;
        if (VLEnumComponents(m_category.c_str(), nullptr, &count) != VLINTRFC_OK)
            return "(no category)";
        // One element more than counted keeps the array pointer non-null even for a count of zero.
        // The count is then set to the array's capacity, and after the second call it limits the
        // loop to the entries returned.
        std::vector<GUID> members(count + 1);
        count = static_cast<unsigned long>(members.size());
        if (VLEnumComponents(m_category.c_str(), members.data(), &count) != VLINTRFC_OK)
            return "(failed)";
        std::string text;
        for (unsigned long index = 0; index < count; ++index)
            text += GuidText(members[index]) + " ";
        return text;
    }
    // Looks the map up from identifier to name; Generated goes the other way, from name to
    // identifier.
    std::string ObjectKey(const GUID& identifier) const {
        char name[256] = {};
        const auto result = VLGetObjectKey(m_component, identifier, name, sizeof name, nullptr);
        return result == VLINTRFC_OK ? name : "(result " + std::to_string(result) + ")";
    }
    std::string Generated(const char* name) const {
        GUID identifier{};
        const auto result = VLGenerateObjectID(m_component, name, &identifier, 0);
        return result == VLINTRFC_OK ? GuidText(identifier)
                                     : "(result " + std::to_string(result) + ")";
    }

    GUID m_component{};
    GUID m_object{};
    std::string m_category;
    tagVLCLIENTID m_client{};
};

// One scenario: prepare writes the starting state, read is repeated until its answer can be kept,
// and change then alters the registry. The change must alter what read returns, because the test
// requires the two answers to differ.
struct Case {
    const char* what;
    std::function<void(CachedLookups&)> prepare;
    std::function<void(CachedLookups&)> change;
    std::function<std::string(const CachedLookups&)> read;
};

TEST_F(CachedLookups, EachKeptReadAnswersWhatTheRegistryHoldsAfterAChange) {
    // The lambdas capture these by reference, which holds because the cases are run before this
    // function returns.
    const GUID first = FreshGuid();
    const GUID second = FreshGuid();
    const GUID other = FreshGuid();
    const std::string map = "\\Object ID Map";
    // "name" mapped in the machine map to the first or the second identifier.
    const auto mapFirst = [&](CachedLookups& t) {
        SetValue(HKEY_LOCAL_MACHINE, t.ComponentPath() + map, "name", REG_BINARY, &first,
                 sizeof first);
    };
    const auto mapSecond = [&](CachedLookups& t) {
        SetValue(HKEY_LOCAL_MACHINE, t.ComponentPath() + map, "name", REG_BINARY, &second,
                 sizeof second);
    };
    const Case cases[] = {
        {"friendly name set",
         [](CachedLookups& t) { SetText(HKEY_LOCAL_MACHINE, t.ComponentPath(), nullptr, "one"); },
         [](CachedLookups& t) { SetText(HKEY_LOCAL_MACHINE, t.ComponentPath(), nullptr, "two"); },
         [](const CachedLookups& t) { return t.FriendlyName(); }},
        {"component unregistered",
         [](CachedLookups& t) { SetText(HKEY_LOCAL_MACHINE, t.ComponentPath(), nullptr, "one"); },
         [](CachedLookups& t) {
             EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(t.m_component, nullptr, nullptr, nullptr));
         },
         [](const CachedLookups& t) { return t.FriendlyName(); }},
        {"component with a kept map unregistered",
         [&](CachedLookups& t) {
             SetText(HKEY_LOCAL_MACHINE, t.ComponentPath(), nullptr, "one");
             SetValue(HKEY_LOCAL_MACHINE, t.ComponentPath() + map, "name", REG_BINARY, &first,
                      sizeof first);
         },
         [](CachedLookups& t) {
             // Goes through the exported call and not a plain registry delete, so this covers the
             // library's own removal while both the map and the friendly name have been read.
             EXPECT_EQ(VLINTRFC_OK, VLUnregisterServer(t.m_component, nullptr, nullptr, nullptr));
         },
         [&](const CachedLookups& t) { return t.ObjectKey(first) + t.FriendlyName(); }},
        {"component property retyped",
         [](CachedLookups& t) {
             SetText(HKEY_LOCAL_MACHINE, t.ComponentPath(), "Property", "text");
         },
         [](CachedLookups& t) {
             // Replaces both data and type under the same value name; the 3 bytes leave out the
             // literal's terminator.
             SetValue(HKEY_LOCAL_MACHINE, t.ComponentPath(), "Property", REG_BINARY, "bin", 3);
         },
         [](const CachedLookups& t) { return t.ComponentProperty(); }},
        {"default setting deleted with its tree",
         [](CachedLookups& t) {
             SetText(HKEY_LOCAL_MACHINE, t.ObjectPath() + "\\Default Settings", "Setting", "d");
         },
         [](CachedLookups& t) {
             // Deletes the object's key, a parent of the key that holds the setting, so the change
             // reaches the read value from above.
             EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, (t.ObjectPath()).c_str()));
         },
         [](const CachedLookups& t) { return t.ObjectProperty(0, 1); }},
        {"per-user setting saved",
         [](CachedLookups& t) {
             SetText(HKEY_CURRENT_USER, t.ObjectPath() + "\\User Settings\\Cache client", "Setting",
                     "old");
         },
         [](CachedLookups& t) {
             // A writable array, as the call takes the data through a non-const pointer; the size
             // of 3 passed below omits the terminator.
             unsigned char text[] = "new";
             EXPECT_EQ(VLINTRFC_OK,
                       VLSaveObjectPropertyValue(t.m_component, t.m_object, t.m_client, 1,
                                                 "Setting", VLVALUETYPE_STRING, text, 3));
         },
         [](const CachedLookups& t) { return t.ObjectProperty(1, 0); }},
        {"machine setting of the client deleted",
         [](CachedLookups& t) {
             SetText(HKEY_LOCAL_MACHINE, t.ObjectPath() + "\\User Settings\\Cache client",
                     "Setting", "machine");
         },
         [](CachedLookups& t) {
             // Removes just the client's own key, leaving its "User Settings" parent in place,
             // unlike the tree deletion in the default setting case.
             EXPECT_EQ(ERROR_SUCCESS,
                       RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                                     (t.ObjectPath() + "\\User Settings\\Cache client").c_str()));
         },
         [](const CachedLookups& t) { return t.ObjectProperty(0, 0); }},
        {"category member registered",
         [](CachedLookups& t) {
             SetText(HKEY_LOCAL_MACHINE, t.CategoryPath() + "\\" + GuidText(t.m_component), nullptr,
                     "one");
         },
         [&](CachedLookups& t) {
             // Adds a second subkey beside the first, so Members should go from one GUID to two.
             SetText(HKEY_LOCAL_MACHINE, t.CategoryPath() + "\\" + GuidText(other), nullptr, "two");
         },
         [](const CachedLookups& t) { return t.Members(); }},
        {"category deleted",
         [](CachedLookups& t) {
             SetText(HKEY_LOCAL_MACHINE, t.CategoryPath() + "\\" + GuidText(t.m_component), nullptr,
                     "one");
         },
         [](CachedLookups& t) {
             EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, t.CategoryPath().c_str()));
         },
         [](const CachedLookups& t) { return t.Members(); }},
        {"object ID map name remapped", mapFirst, mapSecond,
         [&](const CachedLookups& t) { return t.ObjectKey(first) + t.ObjectKey(second); }},
        {"identifier of a name remapped", mapFirst, mapSecond,
         [](const CachedLookups& t) { return t.Generated("name"); }},
        {"user map entry added beside the machine map",
         [&](CachedLookups& t) {
             SetValue(HKEY_LOCAL_MACHINE, t.ComponentPath() + map, "name", REG_BINARY, &first,
                      sizeof first);
             // The user's map exists before the first read, so the change adds a value to an
             // existing key and does not create the key. The identifier looked up is absent from
             // both maps until then.
             SetValue(HKEY_CURRENT_USER, t.ComponentPath() + map, "old", REG_BINARY, &first,
                      sizeof first);
         },
         [&](CachedLookups& t) {
             SetValue(HKEY_CURRENT_USER, t.ComponentPath() + map, "user", REG_BINARY, &second,
                      sizeof second);
         },
         [&](const CachedLookups& t) { return t.ObjectKey(second); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(*this);
        // With the read below this makes four before the change, so that the answer compared later
        // had the chance to come from the cache.
        for (int read = 0; read < 3; ++read)
            static_cast<void>(c.read(*this));
        const std::string kept = c.read(*this);
        c.change(*this);
        const std::string after = c.read(*this);
        // Fails on a stale answer, and also on a case whose change has no visible effect and would
        // therefore prove nothing.
        EXPECT_NE(kept, after) << "the change must be seen";
        // The registry itself: the same read in a process where the cache is off.
        SetEnvironmentVariableA(kCacheOffVariable, "1");
        const std::string plain = c.read(*this);
        // A null value removes the variable, which belongs to the whole process; left set, it
        // would keep the cache off for the reads below and for the following cases.
        SetEnvironmentVariableA(kCacheOffVariable, nullptr);
        EXPECT_EQ(plain, after);
        // The changed answer is read repeatedly too, so that an entry kept anew after the change
        // is checked as well as the first read.
        for (int read = 0; read < 3; ++read)
            EXPECT_EQ(plain, c.read(*this)) << "kept again";
        // All cases share the fixture's GUIDs and category, so whatever one leaves in the registry
        // would become part of the next one's starting state.
        TearDown();
    }
}

} // namespace
} // namespace velora::test
