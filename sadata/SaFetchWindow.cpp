/*
 * Keeps a run of fetched rows in slots and turns scrolling into cursor moves and chunk fills. A
 * start allocates the slots and fills them; GetRecordCore and GoTo call NextChunk or PriorChunk
 * when the wanted slot lies past an edge. A chunk first puts the cursor on the edge row, then
 * shifts the window, then fills the emptied slots; the order matters because FillSlots fetches
 * relative to the cursor. Base, current slot and cursor slot shift together, so each still means
 * the same row after a slide.
 */
#include "sadata/SaFetchWindow.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Fetch codes that deliver a row: a row, one that no longer exists at its
// position, one updated since it was read.
bool DeliversRow(int32_t code) { return code == 0 || code == 2 || code == 3; }

}  // namespace

TSaRow* TSaFetchWindow::Row(int32_t slot) const {
  if (slot < 0 || slot >= SlotCount()) return nullptr;
  return fSlots[static_cast<size_t>(slot)].get();
}

// A deleted row keeps its slot and position; GetRecordCore only steps over it.
bool TSaFetchWindow::Visible(int32_t slot) const {
  const TSaRow* row = Row(slot);
  return row != nullptr && (row->Header.State & kSaRowDeleted) == 0;
}

// Rows still in the slots are freed here, so only rows put aside by Clear or a slide are reused.
// The minimum of 2 slots makes fHalf at least 1, without which a chunk would fetch nothing.
void TSaFetchWindow::Allocate(int32_t init_buf_size) {
  fSlots.clear();
  fSlots.resize(static_cast<size_t>(std::max(init_buf_size, 2)));
  fHalf = SlotCount() / 2;
  fStartSlots = fSlots.size();
}

void TSaFetchWindow::Clear() {
  // A window grown to hold a whole result keeps no more than it started
  // with.
  for (auto& row : fSlots) {
    if (row == nullptr || fSpare.size() >= fStartSlots) continue;
    row->ReleaseLongValues();
    fSpare.push_back(std::move(row));
  }
  // fOpenedAtEnd and fGeneration are kept, so the next start can tell whether it changes ends.
  fSlots.clear();
  fBase = 0;
  fCurrent = 0;
  fCursorSlot = 0;
}

int32_t TSaFetchWindow::FillSlots(int32_t direction, int32_t start) {
  for (int32_t slot = start; slot >= 0 && slot < SlotCount(); slot += direction) {
    // The fetch takes long enough to bring the spare's lines in.
    if (!fSpare.empty()) fSpare.back()->Prefetch(true);
    const int32_t code = fHost.FetchRow(direction);
    // Recorded even when no row came: the cursor counts as moved past the last row, and
    // RepositionCursor measures from there.
    fCursorSlot = slot;
    // The slot stays empty as the end mark. Returning slot + 1 keeps an end at slot 0 apart from
    // 0, a complete fill.
    if (!DeliversRow(code)) return slot + 1;
    std::unique_ptr<TSaRow> spare;
    if (!fSpare.empty()) {
      spare = std::move(fSpare.back());
      fSpare.pop_back();
    }
    fSlots[static_cast<size_t>(slot)] = fHost.ReadRow(std::move(spare));
  }
  return 0;
}

int32_t TSaFetchWindow::StartForward(int32_t init_buf_size) {
  Allocate(init_buf_size);
  const int32_t result = FillSlots(+1, 1);
  fBase = 0;
  fCurrent = 0;
  // Positions counted from the end rest on a reported row count, so changing ends outdates
  // bookmarks; a repeated forward open does not.
  if (fOpenedAtEnd) ++fGeneration;
  fOpenedAtEnd = false;
  return result;
}

int32_t TSaFetchWindow::StartAtEnd(int32_t init_buf_size, int32_t row_count) {
  Allocate(init_buf_size);
  const int32_t result = FillSlots(-1, SlotCount() - 2);
  // The row before the empty last slot is the last row.
  fBase = std::abs(row_count) - (SlotCount() - 2);
  fCurrent = SlotCount() - 1;
  if (!fOpenedAtEnd) ++fGeneration;
  fOpenedAtEnd = true;
  return result;
}

int32_t TSaFetchWindow::StartAt(int32_t init_buf_size, int32_t base, bool backward) {
  Allocate(init_buf_size);
  ++fGeneration;
  fOpenedAtEnd = false;
  if (!backward) {
    fBase = base;
    fCurrent = 0;
    return FillSlots(+1, 0);
  }
  // For base 20 and 10 slots this gives 11: slot 9 stands for position 20, and the fill begins
  // with position 19 in slot 8.
  fBase = base - SlotCount() + 1;
  fCurrent = SlotCount() - 1;
  return FillSlots(-1, SlotCount() - 2);
}

void TSaFetchWindow::InsertAtCurrent(std::unique_ptr<TSaRow> row) {
  if (fCurrent == 0 && Row(0) == nullptr) fCurrent = 1;
  // In a window without slots the line above gives 1; this brings it back to 0, the only valid
  // place to insert.
  fCurrent = std::min(fCurrent, SlotCount());
  fSlots.insert(fSlots.begin() + fCurrent, std::move(row));
  if (fCursorSlot >= fCurrent) ++fCursorSlot;
}

bool TSaFetchWindow::Compact() {
  int32_t kept = 0;
  int32_t removed_before_cursor = 0;
  int32_t removed_before_current = 0;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    auto& row = fSlots[static_cast<size_t>(slot)];
    if (row != nullptr && (row->Header.State & kSaRowRemove) != 0) {
      row.reset();
      if (slot < fCursorSlot) ++removed_before_cursor;
      if (slot < fCurrent) ++removed_before_current;
      continue;
    }
    // Until the first removal a pointer is moved onto itself, which keeps its row, as unique_ptr
    // releases before it resets.
    fSlots[static_cast<size_t>(kept++)] = std::move(row);
  }
  const int32_t removed = SlotCount() - kept;
  if (removed == 0) return false;
  fSlots.resize(static_cast<size_t>(std::max(kept, 2)));
  // With rows removed from slots 2 and 4, a cursor at slot 6 goes to slot 4, where its row now is.
  fCursorSlot -= removed_before_cursor;
  fCurrent = std::clamp(fCurrent - removed_before_current, 0, SlotCount() - 1);
  return true;
}

bool TSaFetchWindow::RepositionCursor(int32_t slot) {
  const int32_t offset = slot - fCursorSlot;
  if (offset == 0) return true;  // the cursor stands on that row already
  const int32_t code = fHost.MoveCursor(false, offset);
  fCursorSlot = slot;
  return DeliversRow(code);
}

void TSaFetchWindow::SpareRows(size_t first, size_t n) {
  for (size_t i = first; i < first + n && i < fSlots.size(); ++i) {
    // Rows beyond the limit stay in their slots and are freed when the shift moves others over
    // them.
    if (fSlots[i] != nullptr && fSpare.size() < static_cast<size_t>(fHalf)) {
      fSpare.push_back(std::move(fSlots[i]));
    }
  }
}

void TSaFetchWindow::ShiftWindow(bool next) {
  const auto n = static_cast<size_t>(fHalf);
  if (fHost.MustGrow()) {
    if (next) {
      // Growing at the end leaves the base and the slot numbers as they are.
      fSlots.resize(fSlots.size() + n);
      return;
    }
    std::vector<std::unique_ptr<TSaRow>> grown(n);
    for (auto& slot : fSlots) grown.push_back(std::move(slot));
    fSlots = std::move(grown);
  } else if (next) {
    // The first n rows go; the others move down by n.
    SpareRows(0, n);
    // With 10 slots, 5 to 9 go to 0 to 4 and leave null slots behind for the fill. The base rises
    // by 5 while the cursor and current slots fall by 5; fCurrent may go below 0 here, which GoTo
    // handles.
    std::move(fSlots.begin() + static_cast<ptrdiff_t>(n), fSlots.end(), fSlots.begin());
    fBase += fHalf;
    fCursorSlot -= fHalf;
    fCurrent -= fHalf;
    return;
  } else {
    SpareRows(fSlots.size() - n, n);
    // Moved from the back, because a forward move would overwrite rows not yet moved when the
    // ranges overlap.
    std::move_backward(fSlots.begin(), fSlots.end() - static_cast<ptrdiff_t>(n), fSlots.end());
  }
  // Moved up by n, whether grown at the front or slid.
  fBase -= fHalf;
  fCursorSlot += fHalf;
  fCurrent += fHalf;
}

int32_t TSaFetchWindow::NextChunk() {
  const int32_t last = SlotCount() - 1;
  if (last < 0) return 1;
  if (Row(last) == nullptr) return Last();
  if (fHost.TurnForChunk(true, Row(last))) {
    fCursorSlot = last;
  } else if (!RepositionCursor(last)) {
    return last + 1;  // a row that is gone ends the rows here
  }
  ShiftWindow(true);
  // After a slide or a grow alike, the edge row and the cursor sit just before this slot, so the
  // first fetch gives the row that follows.
  return FillSlots(+1, SlotCount() - fHalf);
}

int32_t TSaFetchWindow::PriorChunk() {
  if (SlotCount() == 0) return 1;
  if (Row(0) == nullptr) return First();
  if (fHost.TurnForChunk(false, Row(0))) {
    fCursorSlot = 0;
  } else if (!RepositionCursor(0)) {
    return 1;
  }
  ShiftWindow(false);
  return FillSlots(-1, fHalf - 1);
}

int32_t TSaFetchWindow::First() {
  if (SlotCount() == 0) return 0;
  if (Row(0) != nullptr) {
    // Reopening restarts the window and drops its rows, so with changes pending it scrolls back
    // chunk by chunk instead.
    if (!fHost.HasPending()) return fHost.ReopenForward();
    while (PriorChunk() == 0) {
    }
    return First();
  }
  int32_t slot = 0;
  while (slot < SlotCount() && Row(slot) == nullptr) ++slot;
  // The slot before the first row becomes current, so that a gmNext read gives that row.
  fCurrent = slot < SlotCount() ? std::max(slot - 1, 0) : 0;
  return 0;
}

int32_t TSaFetchWindow::Last() {
  const int32_t last = SlotCount() - 1;
  if (last < 0) return 0;
  if (Row(last) != nullptr) {
    // A forward-only cursor cannot fill backward from the end, so it has to read through to it.
    if (!fHost.HasPending() && !fHost.ForwardOnly()) return fHost.ReopenAtEnd();
    while (NextChunk() == 0) {
    }
    return Last();
  }
  int32_t slot = last;
  while (slot >= 0 && Row(slot) == nullptr) --slot;
  fCurrent = slot >= 0 ? slot + 1 : last;
  return 0;
}

int32_t TSaFetchWindow::GoTo(int32_t position) {
  if (SlotCount() == 0) return kSaNotFound;
  // This may lie outside the window; the chunks bring the two together. For position 23, base 0
  // and 10 sliding slots it goes 23, 18, 13, 8.
  fCurrent = position - fBase;
  while (fCurrent < 0) {
    const int32_t result = PriorChunk();
    // A chunk that met the end may still have brought the slot inside, so its result counts only
    // when it did not.
    if (fCurrent < 0 && result != 0) {
      First();
      break;
    }
  }
  while (fCurrent >= SlotCount()) {
    const int32_t result = NextChunk();
    if (fCurrent >= SlotCount() && result != 0) {
      Last();
      break;
    }
  }
  fCurrent = std::clamp(fCurrent, 0, SlotCount() - 1);
  // On an empty slot the closest row before it is taken, and one after it only when there is none.
  if (Row(fCurrent) == nullptr) {
    int32_t slot = fCurrent - 1;
    while (slot >= 0 && Row(slot) == nullptr) --slot;
    if (slot < 0) {
      slot = fCurrent + 1;
      while (slot < SlotCount() && Row(slot) == nullptr) ++slot;
    }
    if (slot >= 0 && slot < SlotCount()) fCurrent = slot;
  }
  return fBase + fCurrent == position ? 0 : kSaNotFound;
}

TSaGetResult TSaFetchWindow::GetRecordCore(TSaGetMode mode, const TSaRow*& row,
                                           int32_t& position) {
  if (SlotCount() == 0) return mode == TSaGetMode::gmPrior ? TSaGetResult::grBOF
                                                           : TSaGetResult::grEOF;
  if (mode == TSaGetMode::gmCurrent && !Visible(fCurrent)) mode = TSaGetMode::gmNext;
  if (mode == TSaGetMode::gmNext) {
    int32_t slot = fCurrent + 1;
    for (;;) {
      if (slot >= SlotCount()) {
        if (Row(SlotCount() - 1) == nullptr) return TSaGetResult::grEOF;
        // The position outlasts the shift, the slot number does not: slot 10 at base 0 is slot 5
        // once the base is 5. If the chunk brought no row, the slot is still outside or empty, and
        // the read ends.
        const int32_t wanted = fBase + slot;
        NextChunk();
        slot = wanted - fBase;
        if (slot >= SlotCount()) return TSaGetResult::grEOF;
        continue;
      }
      if (Row(slot) == nullptr) return TSaGetResult::grEOF;
      if (Visible(slot)) break;
      ++slot;
    }
    fCurrent = slot;
  } else if (mode == TSaGetMode::gmPrior) {
    int32_t slot = fCurrent - 1;
    for (;;) {
      if (slot < 0) {
        if (Row(0) == nullptr) return TSaGetResult::grBOF;
        // The same with a negative slot: -1 at base 5 is position 4, found in slot 4 when the base
        // is 0.
        const int32_t wanted = fBase + slot;
        PriorChunk();
        slot = wanted - fBase;
        if (slot < 0) return TSaGetResult::grBOF;
        continue;
      }
      if (Row(slot) == nullptr) return TSaGetResult::grBOF;
      if (Visible(slot)) break;
      --slot;
    }
    fCurrent = slot;
  }
  // The caller's use of this record gives the next one time to arrive.
  if (mode != TSaGetMode::gmCurrent) {
    const TSaRow* next = Row(mode == TSaGetMode::gmNext ? fCurrent + 1 : fCurrent - 1);
    if (next != nullptr) next->Prefetch(false);
  }
  const TSaRow* slot_row = Row(fCurrent);
  // A row with a pending version gives that version instead of the fetched one.
  row = slot_row->Header.Pending != nullptr ? slot_row->Header.Pending : slot_row;
  position = fBase + fCurrent;
  return TSaGetResult::grOK;
}
