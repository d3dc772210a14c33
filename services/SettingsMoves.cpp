#include "SettingsMoves.h"

#include "ExclusiveSection.h"
#include "Owner.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace velora {
namespace {

// A slot is claimed once for a component and never given back, so that a
// probe that meets a free slot knows that no later slot holds the component.
// The text is written before the slot is named, and read only after.
struct MoveSlot {
    volatile long state;
    volatile long moving; // 1 while a move is announced
    char component[layout::kGuidTextBuffer];
};
static_assert(sizeof(MoveSlot) == 48, "one layout for 32-bit and 64-bit processes");

constexpr long kFree = 0;
constexpr long kClaiming = 1; // its claimer writes the text (or ended doing so)
constexpr long kNamed = 2;

struct MoveTable {
    MoveSlot slots[kMoveSlots];
};

// Every process of the session maps the same table, whatever its bitness:
// fixed-size fields only, and the layout's version in the name.
constexpr wchar_t kTableName[] = L"VeloraObjectSettingsMoves-1";

// Each load and store is a full barrier: a save's check after its write and
// a move's notice before its first read are ordered with the registry calls.
long Load(volatile long& word) { return InterlockedCompareExchange(&word, 0, 0); }

// The process's view of the table, made on first use and kept until the
// module unloads; a failed attempt keeps nothing, and the next use tries
// again.
class SharedTable {
public:
    MoveTable* Get() {
        const ExclusiveSection section(m_lock);
        if (!m_view)
            Open();
        return static_cast<MoveTable*>(m_view.Get());
    }

private:
    void Open() {
        UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(MoveTable), kTableName));
        if (!mapping)
            return;
        UniqueView view(
            MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(MoveTable)));
        if (!view)
            return;
        m_mapping = std::move(mapping);
        m_view = std::move(view);
    }

    SRWLOCK m_lock = SRWLOCK_INIT;
    UniqueHandle m_mapping;
    UniqueView m_view;
};

SharedTable s_table;

std::uint32_t FirstSlot(const GuidName& component) {
    std::uint32_t hash = 2166136261u;
    for (const char c : component.text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash % kMoveSlots;
}

bool Names(const MoveSlot& slot, const GuidName& component) {
    return std::strncmp(slot.component, component.text, sizeof slot.component) == 0;
}

// The component's slot, or null. With `claim` (only under the component's
// map lock, so that no other claim for it runs) a free slot is claimed for a
// component that has none. A slot being claimed is passed over: its claimer
// works for another component, or ended, and a move of its own begins only
// once the slot is named.
MoveSlot* Find(MoveTable& table, const GuidName& component, bool claim) {
    const std::uint32_t first = FirstSlot(component);
    for (unsigned probe = 0; probe < kMostMoveProbes; ++probe) {
        MoveSlot& slot = table.slots[(first + probe) % kMoveSlots];
        const long state = Load(slot.state);
        if (state == kNamed && Names(slot, component))
            return &slot;
        if (state != kFree)
            continue;
        if (!claim)
            return nullptr;
        if (InterlockedCompareExchange(&slot.state, kClaiming, kFree) != kFree)
            continue;
        std::memcpy(slot.component, component.text, sizeof slot.component);
        InterlockedExchange(&slot.state, kNamed);
        return &slot;
    }
    return nullptr;
}

} // namespace

MoveNotice::MoveNotice(const GuidName& component) {
    MoveTable* table = s_table.Get();
    if (!table)
        return;
    MoveSlot* slot = Find(*table, component, true);
    if (!slot)
        return;
    InterlockedExchange(&slot->moving, 1);
    m_moving = &slot->moving;
}

MoveNotice::~MoveNotice() {
    if (m_moving)
        InterlockedExchange(m_moving, 0);
}

bool MoveMayBeUnderWay(const GuidName& component) {
    MoveTable* table = s_table.Get();
    if (!table)
        return true;
    MoveSlot* slot = Find(*table, component, false);
    return slot && Load(slot->moving) != 0;
}

void LowerLeftMoveNotice(const GuidName& component) {
    MoveTable* table = s_table.Get();
    if (!table)
        return;
    if (MoveSlot* slot = Find(*table, component, false))
        InterlockedExchange(&slot->moving, 0);
}

} // namespace velora
