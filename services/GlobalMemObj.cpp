// Named shared memory over paging-file mappings. Objects that were copied or
// assigned from one another share one state record, counted, so that each
// sees the other's Create and Destroy and the last one releases the record.
// Such objects may live on different threads: the count is atomic, and the
// record's own lock serialises the Create and Destroy made through them.
#include "velora/VLServices.h"

#include "Owner.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

namespace velora {

struct GlobalMemState {
    // Not owners: a held block outlives the objects that designate it (neither
    // the destructor nor a second Create releases it), so only Destroy closes.
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::atomic<unsigned long> references{1}; // objects that designate this record
    std::mutex lock;                          // guards mapping and view
};

namespace {

void StoreError(unsigned long* receiver, unsigned long code) {
    if (receiver)
        *receiver = code;
}

// The bytes that a view of a whole mapping covers: the block's size as the
// system made it, in whole pages. The system's code when it cannot be asked.
DWORD QueryViewSize(const void* view, SIZE_T& size) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(view, &region, sizeof region) != sizeof region)
        return GetLastError();
    size = region.RegionSize;
    return ERROR_SUCCESS;
}

// A block of that name keeps the size it was created with: one smaller than
// asked for is refused (ERROR_ALREADY_EXISTS), so that no caller writes past
// its end.
DWORD CheckOpenedSize(const void* view, unsigned long size) {
    SIZE_T viewSize = 0;
    if (const DWORD code = QueryViewSize(view, viewSize); code != ERROR_SUCCESS)
        return code;
    return viewSize < size ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
}

// The source keeps its own reference while it is copied, so the count is
// above zero here and nothing else needs ordering.
GlobalMemState* Share(GlobalMemState* state) {
    if (state)
        state->references.fetch_add(1, std::memory_order_relaxed);
    return state;
}

// The last reference sees every write that the other holders made before
// they let go of theirs.
void Release(GlobalMemState* state) {
    if (state && state->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete state;
}

void* Hold(GlobalMemState& state, UniqueHandle mapping, UniqueView view) {
    std::lock_guard<std::mutex> guard(state.lock);
    state.mapping = mapping.Release();
    state.view = view.Release();
    return state.view;
}

} // namespace

CVLGlobalMemObj::CVLGlobalMemObj() : m_pState(new (std::nothrow) GlobalMemState) {}

CVLGlobalMemObj::CVLGlobalMemObj(const CVLGlobalMemObj& other) : m_pState(Share(other.m_pState)) {}

CVLGlobalMemObj::~CVLGlobalMemObj() { Release(m_pState); }

CVLGlobalMemObj& CVLGlobalMemObj::operator=(const CVLGlobalMemObj& other) {
    GlobalMemState* shared = Share(other.m_pState);
    Release(m_pState);
    m_pState = shared;
    return *this;
}

void* CVLGlobalMemObj::Create(unsigned long size, const char* name, int* alreadyExisted,
                              unsigned long* error) {
    if (!m_pState) {
        StoreError(error, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (size == 0) {
        StoreError(error, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UniqueHandle mapping(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name));
    if (!mapping) {
        StoreError(error, GetLastError());
        return nullptr;
    }
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (alreadyExisted)
        *alreadyExisted = existed ? 1 : 0;
    UniqueView view(MapViewOfFileEx(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0, nullptr));
    if (!view) {
        StoreError(error, GetLastError());
        return nullptr;
    }
    if (const DWORD code = existed ? CheckOpenedSize(view.Get(), size) : ERROR_SUCCESS;
        code != ERROR_SUCCESS) {
        StoreError(error, code);
        return nullptr;
    }
    return Hold(*m_pState, std::move(mapping), std::move(view));
}

int CVLGlobalMemObj::Destroy(unsigned long* error) {
    if (!m_pState) {
        StoreError(error, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::lock_guard<std::mutex> guard(m_pState->lock);
    if (!m_pState->view) {
        StoreError(error, ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!UnmapViewOfFile(m_pState->view)) {
        StoreError(error, GetLastError());
        return 0;
    }
    m_pState->view = nullptr;
    CloseHandle(std::exchange(m_pState->mapping, nullptr));
    return 1;
}

} // namespace velora
