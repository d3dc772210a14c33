// The notice that a move of a component's user settings is under way, kept
// in a table that every process of the session maps, so that a per-user save
// learns of a move without a server round trip and takes the component's map
// lock only while one may be under way. The protocol and why no save is lost
// by it: docs/reconciliation.md ("Saves and moves").
#pragma once

#include "ComponentKeys.h"

namespace velora {

// Slots in the session's table, one per component that ever had a move in
// the session: past that, or past kMostMoveProbes probes for a component,
// no move is announced and none is made.
inline constexpr unsigned kMoveSlots = 4096;
inline constexpr unsigned kMostMoveProbes = 256;

// The component's notice raised for the life of the object: a move of its
// user settings may be under way. Only while holding the component's map
// lock. A process that ends holding it leaves the notice raised, which the
// next holder of the lock lowers (LowerLeftMoveNotice).
class MoveNotice {
public:
    explicit MoveNotice(const GuidName& component);
    MoveNotice(const MoveNotice&) = delete;
    MoveNotice& operator=(const MoveNotice&) = delete;
    ~MoveNotice();

    // False when the notice cannot be raised (no table, no slot): then no
    // move may be made, since a save would not know of it.
    [[nodiscard]] bool Raised() const { return m_moving != nullptr; }

private:
    volatile long* m_moving = nullptr;
};

// Whether a move of the component's user settings may be under way: a
// notice raised, or a table that cannot be read. Called after a save's
// write has returned: when it gives false, any move that begins later copies
// what the save wrote.
[[nodiscard]] bool MoveMayBeUnderWay(const GuidName& component);

// Lowers a notice that a process left raised when it ended. Only while
// holding the component's map lock, when no move of it can be under way.
void LowerLeftMoveNotice(const GuidName& component);

} // namespace velora
