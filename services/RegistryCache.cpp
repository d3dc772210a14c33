#include "RegistryCache.h"

#include "Owner.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#ifndef REG_NOTIFY_THREAD_AGNOSTIC
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000L
#endif

extern "C" NTSTATUS NTAPI NtQueryKey(HANDLE key, int informationClass, void* information,
                                     ULONG length, ULONG* resultLength);

namespace velora::cache {
namespace {

// A key path deeper than this is read plainly: a check waits on one event
// per level and the root's, in one call.
constexpr std::size_t kMostLevels = 24;
static_assert(kMostLevels + 1 <= MAXIMUM_WAIT_OBJECTS);

// Values with longer names are read plainly: the name is part of the
// answer's identity, and such names are not what callers read repeatedly.
constexpr std::size_t kLongestValueName = 255;

// What an answer or a watch costs beyond its bytes (node, strings, counts).
constexpr std::size_t kAnswerOverhead = 160;

// One watched key: its handle and the event that its registration signals.
// Never changed once made: a watch that has fired stays signalled (manual
// reset, never reset) and is replaced, never re-armed, so a check needs no
// lock and a watch shared by many answers means the same to each.
struct Watch {
    std::string id;
    UniqueKey key;
    UniqueHandle event;
};
using WatchPtr = std::shared_ptr<const Watch>;

// The watches of a key and of every key above it, the root's first.
using Chain = std::vector<WatchPtr>;

struct Answer {
    // cppcheck-suppress unusedStructMember ; read through the shared pointers holding it
    Chain chain;
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
};
using AnswerPtr = std::shared_ptr<const Answer>;

// Whether REG_NOTIFY_THREAD_AGNOSTIC was refused (before Windows 8): watches
// are then tied to the thread that made them, whose end signals them.
std::atomic<bool> s_threadTied{false};

LONG Register(HKEY key, HANDLE event) {
    constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    if (!s_threadTied.load(std::memory_order_relaxed)) {
        const LONG code =
            RegNotifyChangeKeyValue(key, FALSE, kFilter | REG_NOTIFY_THREAD_AGNOSTIC, event, TRUE);
        if (code != ERROR_INVALID_PARAMETER)
            return code;
        s_threadTied.store(true, std::memory_order_relaxed);
    }
    return RegNotifyChangeKeyValue(key, FALSE, kFilter, event, TRUE);
}

constexpr REGSAM kWatchAccess = KEY_NOTIFY | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// A watch of root\path (the root itself for an empty path), or null when the
// key cannot be opened or the registration cannot be made.
WatchPtr MakeWatch(HKEY root, const std::string& path, const std::string& id) {
    auto watch = std::make_shared<Watch>();
    watch->id = id;
    const LONG opened = path.empty() ? watch->key.Create(root, "", kWatchAccess)
                                     : watch->key.Open(root, path.c_str(), kWatchAccess);
    if (opened != ERROR_SUCCESS)
        return nullptr;
    watch->event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!watch->event || Register(watch->key.Get(), watch->event.Get()) != ERROR_SUCCESS)
        return nullptr;
    return watch;
}

// The key's full name in the native form ("\REGISTRY\MACHINE"), or empty.
std::wstring NativeName(HKEY key) {
    constexpr int kKeyNameInformation = 3;
    ULONG needed = 0;
    alignas(ULONG) BYTE buffer[512];
    if (NtQueryKey(key, kKeyNameInformation, buffer, sizeof buffer, &needed) != 0)
        return {};
    ULONG length = 0;
    std::memcpy(&length, buffer, sizeof length);
    return std::wstring(reinterpret_cast<const wchar_t*>(buffer + sizeof length),
                        length / sizeof(wchar_t));
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view start) {
    return text.size() >= start.size() &&
           CompareStringOrdinal(text.data(), static_cast<int>(start.size()), start.data(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

// Whether the predefined root's handle resolves to the key it names and not
// to a key that RegOverridePredefKey put in its place: HKEY_LOCAL_MACHINE is
// \REGISTRY\MACHINE itself, HKEY_CURRENT_USER a user's hive, one level below
// \REGISTRY\USER.
bool IsTheRealRoot(HKEY root, HKEY opened) {
    const std::wstring name = NativeName(opened);
    if (root == HKEY_LOCAL_MACHINE)
        return name.size() == 17 && StartsWithNoCase(name, L"\\REGISTRY\\MACHINE");
    constexpr std::wstring_view kUsers = L"\\REGISTRY\\USER\\";
    return StartsWithNoCase(name, kUsers) && name.size() > kUsers.size() &&
           name.find(L'\\', kUsers.size()) == std::wstring::npos;
}

// The wide call: the ANSI one converts the name and the value on every call.
bool OffByEnvironment() {
    static const std::wstring name(kOffVariable, kOffVariable + std::strlen(kOffVariable));
    wchar_t text[4];
    const DWORD length = GetEnvironmentVariableW(name.c_str(), text, 4);
    return length > 0 && !(length == 1 && text[0] == L'0');
}

// The paths of the keys of a chain, the root's (empty) first; none for a
// path that is not plain key names joined by single separators.
bool ChainPaths(std::string_view path, std::vector<std::string>& paths) {
    paths.emplace_back();
    if (path.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::size_t stop = end == std::string_view::npos ? path.size() : end;
        if (stop == start || paths.size() > kMostLevels)
            return false;
        paths.emplace_back(path.substr(0, stop));
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

char RootTag(HKEY root) { return root == HKEY_LOCAL_MACHINE ? 'M' : 'U'; }

std::string WatchId(HKEY root, const std::string& path) { return RootTag(root) + path; }

class Cache {
public:
    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    [[nodiscard]] bool TurnedOff() const { return m_off.load(std::memory_order_relaxed); }

    // The answer kept under `id` if its watches prove it current; null, and
    // the fired watch forgotten, when one has fired.
    [[nodiscard]] std::shared_ptr<const void> Current(const std::string& id, bool& known) {
        AnswerPtr answer;
        {
            const std::lock_guard lock(m_lock);
            const auto found = m_answers.find(id);
            if (found != m_answers.end())
                answer = found->second;
            else
                known = Seen(id);
        }
        if (!answer)
            return nullptr;
        known = true;
        if (OffByEnvironment())
            return nullptr;
        HANDLE events[kMostLevels + 1];
        const DWORD count = static_cast<DWORD>(answer->chain.size());
        for (DWORD index = 0; index < count; ++index)
            events[index] = answer->chain[index]->event.Get();
        const DWORD waited = WaitForMultipleObjects(count, events, FALSE, 0);
        if (waited == WAIT_TIMEOUT)
            return answer->value;
        const std::lock_guard lock(m_lock);
        // The keys below a changed key may have moved or gone with it: their
        // handles may name deleted keys, so their watches go as well.
        if (waited < WAIT_OBJECT_0 + count)
            ForgetWatches(answer->chain, waited - WAIT_OBJECT_0);
        ForgetAnswer(id, answer);
        return nullptr;
    }

    // After a read through the chain failed: its key's watch goes (its handle
    // may name a key deleted since), and every watch that has fired.
    void ForgetFailed(const Chain& chain) {
        std::size_t from = chain.size() - 1;
        for (std::size_t index = 0; index < from; ++index)
            if (WaitForSingleObject(chain[index]->event.Get(), 0) != WAIT_TIMEOUT)
                from = index;
        const std::lock_guard lock(m_lock);
        ForgetWatches(chain, from);
    }

    // The watches of root\path, made where missing, from the root down: each
    // key is opened only after the key above it is watched, so that whatever
    // moves or deletes it later signals a watch of the chain. False when one
    // cannot be made.
    [[nodiscard]] bool Watched(HKEY root, const std::vector<std::string>& paths, Chain& chain) {
        for (const std::string& path : paths) {
            const std::string id = WatchId(root, path);
            WatchPtr watch = Find(id);
            if (!watch) {
                watch = MakeWatch(root, path, id);
                if (!watch)
                    return false;
                if (path.empty() && !IsTheRealRoot(root, watch->key.Get())) {
                    TurnOff();
                    return false;
                }
                watch = Keep(id, std::move(watch));
            }
            chain.push_back(std::move(watch));
        }
        return true;
    }

    void Store(const std::string& id, Chain chain, std::shared_ptr<const void> value,
               std::size_t bytes) {
        auto answer = std::make_shared<Answer>(
            Answer{std::move(chain), std::move(value), bytes + id.size() + kAnswerOverhead});
        const std::lock_guard lock(m_lock);
        if (m_off.load(std::memory_order_relaxed))
            return;
        if (m_answers.size() >= kMostAnswers || m_bytes + answer->bytes > kMostBytes)
            EmptyLocked();
        const auto [place, added] = m_answers.try_emplace(id, answer);
        if (!added) {
            m_bytes -= place->second->bytes;
            place->second = answer;
        }
        m_bytes += answer->bytes;
    }

    [[nodiscard]] Holdings Held() const {
        const std::lock_guard lock(m_lock);
        return {m_watches.size(), m_answers.size(), m_bytes, m_off.load(), s_threadTied.load()};
    }

private:
    WatchPtr Find(const std::string& id) const {
        const std::lock_guard lock(m_lock);
        const auto found = m_watches.find(id);
        return found == m_watches.end() ? nullptr : found->second;
    }

    // Keeps a new watch, or gives the one another thread kept meanwhile.
    WatchPtr Keep(const std::string& id, WatchPtr watch) {
        const std::lock_guard lock(m_lock);
        if (m_watches.size() >= kMostWatchedKeys)
            EmptyLocked();
        return m_watches.try_emplace(id, std::move(watch)).first->second;
    }

    // Whether the answer was asked for before; notes it otherwise. Two
    // answers of one hash only make one of them kept a read earlier.
    bool Seen(const std::string& id) {
        if (m_seen.size() >= kMostAnswers)
            m_seen.clear();
        return !m_seen.insert(std::hash<std::string>{}(id)).second;
    }

    // Forgets the chain's watches from `from` down, those still kept.
    void ForgetWatches(const Chain& chain, std::size_t from) {
        for (std::size_t index = from; index < chain.size(); ++index) {
            const auto found = m_watches.find(chain[index]->id);
            if (found != m_watches.end() && found->second == chain[index])
                m_watches.erase(found);
        }
    }

    void ForgetAnswer(const std::string& id, const AnswerPtr& answer) {
        const auto found = m_answers.find(id);
        if (found == m_answers.end() || found->second != answer)
            return;
        m_bytes -= answer->bytes;
        m_answers.erase(found);
    }

    void EmptyLocked() {
        m_answers.clear();
        m_watches.clear();
        m_seen.clear();
        m_bytes = 0;
    }

    void TurnOff() {
        const std::lock_guard lock(m_lock);
        m_off.store(true, std::memory_order_relaxed);
        EmptyLocked();
    }

    mutable std::mutex m_lock;
    std::unordered_map<std::string, AnswerPtr> m_answers;
    std::unordered_map<std::string, WatchPtr> m_watches;
    // Answers asked for once: the first read of a key costs what a plain read
    // costs, the second makes the watches.
    std::unordered_set<std::size_t> m_seen;
    std::size_t m_bytes = 0;
    std::atomic<bool> m_off{false};
};

// Lives as long as the module: its end closes every key and event it holds.
Cache s_cache;

std::string AnswerId(HKEY root, std::string_view kind, std::string_view path,
                     std::string_view name) {
    std::string id;
    id.reserve(kind.size() + path.size() + name.size() + 3);
    id += RootTag(root);
    id += kind;
    id += '\0';
    id += path;
    id += '\0';
    id += name;
    return id;
}

// The answer under `id`, from the cache or made now from the key by `make`.
template <typename Make>
std::shared_ptr<const void> Lookup(HKEY root, std::string_view path, const std::string& id,
                                   Make make) {
    if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER)
        return nullptr;
    if (s_cache.TurnedOff())
        return nullptr;
    bool known = false;
    if (auto current = s_cache.Current(id, known))
        return current;
    // A first read only notes the answer, whatever the environment says.
    if (!known || OffByEnvironment())
        return nullptr;
    std::vector<std::string> paths;
    Chain chain;
    if (!ChainPaths(path, paths) || !s_cache.Watched(root, paths, chain))
        return nullptr;
    std::size_t bytes = 0;
    std::shared_ptr<const void> value = make(chain.back()->key.Get(), bytes);
    if (!value) {
        s_cache.ForgetFailed(chain);
        return nullptr;
    }
    s_cache.Store(id, std::move(chain), value, bytes);
    return value;
}

// What a kept answer too large to hold says: read the registry yourself.
constexpr LONG kTooLarge = ERROR_MORE_DATA;
std::shared_ptr<const void> TooLarge() {
    static const int marker = 0;
    return std::shared_ptr<const void>(std::shared_ptr<const void>(), &marker);
}

// The value as the key holds it now, kTooLarge for one over the bound; null
// for a failure.
std::shared_ptr<const void> ReadValue(HKEY key, const char* name, std::size_t& bytes) {
    auto value = std::make_shared<StoredValue>();
    BYTE small[256];
    DWORD size = sizeof small;
    LONG code = RegQueryValueExA(key, name, nullptr, &value->type, small, &size);
    if (code == ERROR_FILE_NOT_FOUND) {
        value->code = code;
        return value;
    }
    if (code == ERROR_SUCCESS) {
        value->bytes.assign(small, small + size);
    } else {
        if (code != ERROR_MORE_DATA)
            return nullptr;
        if (size > kMostValueBytes) {
            value->code = kTooLarge;
            return value;
        }
        value->bytes.resize(size);
        code = RegQueryValueExA(key, name, nullptr, &value->type, value->bytes.data(), &size);
        if (code != ERROR_SUCCESS)
            return nullptr;
        value->bytes.resize(size);
    }
    bytes = value->bytes.size();
    return value;
}

} // namespace

LONG StoredValue::Query(DWORD* typeOut, BYTE* data, DWORD* size) const {
    if (code != ERROR_SUCCESS)
        return code;
    if (typeOut)
        *typeOut = type;
    const DWORD length = static_cast<DWORD>(bytes.size());
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (data && *size < length) {
        *size = length;
        return ERROR_MORE_DATA;
    }
    if (data && length > 0)
        std::memcpy(data, bytes.data(), length);
    *size = length;
    return ERROR_SUCCESS;
}

std::shared_ptr<const StoredValue> Value(HKEY root, std::string_view path, const char* name) {
    try {
        const std::string_view valueName = name ? name : "";
        if (valueName.size() > kLongestValueName)
            return nullptr;
        auto value = std::static_pointer_cast<const StoredValue>(
            Lookup(root, path, AnswerId(root, "v", path, valueName),
                   [name](HKEY key, std::size_t& bytes) { return ReadValue(key, name, bytes); }));
        return value && value->code == kTooLarge ? nullptr : value;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const void> Derived(HKEY root, std::string_view path, std::string_view kind,
                                    Maker make) {
    try {
        auto made = Lookup(root, path, AnswerId(root, kind, path, {}),
                           [make](HKEY key, std::size_t& bytes) -> std::shared_ptr<const void> {
                               auto answer = make(key, bytes);
                               if (answer && bytes > kMostDerivedBytes) {
                                   bytes = 0;
                                   return TooLarge();
                               }
                               return answer;
                           });
        return made == TooLarge() ? nullptr : made;
    } catch (const std::exception&) {
        return nullptr;
    }
}

Holdings Held() { return s_cache.Held(); }

} // namespace velora::cache
