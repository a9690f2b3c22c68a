// The fetch window of a dataset: an array of slots holding a contiguous run
// of the result set's rows. Slot s holds the row at position base + s
// (positions count from 1). It is filled in chunks of half its size and
// slides, or grows when its host says it must, as the dataset scrolls, so a
// long result is held whole only when the window has to grow.
//
// After a forward open slot 0 stays empty as the place before the first
// row; after an open at the end the last slot stays empty as the place
// after the last row. An empty slot inside the filled run marks the end of
// the rows in that direction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sadata/SaRow.h"

// Results of the window operations besides 0 (done) and a fill's end
// marker (the slot after the one where the rows ended, plus one).
inline constexpr int32_t kSaNotFound = -3;

// What the window needs of its dataset.
class TSaWindowHost {
 public:
  virtual ~TSaWindowHost() = default;
  // Fetches the row `offset` (+1 or -1) away from the cursor's position
  // into the cursor's output; a fetch code (kSaFetch*).
  virtual int32_t FetchRow(int32_t offset) = 0;
  // Moves the cursor without reading; a fetch code.
  virtual int32_t MoveCursor(bool absolute, int32_t offset) = 0;
  // A row with the values the cursor's output holds: `spare`, a row the
  // window no longer holds (of the layout of the rows the host gave it
  // since the window last started), filled anew, or a new row when it is
  // null.
  virtual std::unique_ptr<TSaRow> ReadRow(std::unique_ptr<TSaRow> spare) = 0;
  // The window must grow instead of sliding.
  virtual bool MustGrow() const = 0;
  // The cursor only moves forward.
  virtual bool ForwardOnly() const = 0;
  // Changes are pending in the window's rows.
  virtual bool HasPending() const = 0;
  // Re-opens the cursor forward or at its end (keeping the fields) and
  // restarts the window with StartForward or StartAtEnd; their result.
  virtual int32_t ReopenForward() = 0;
  virtual int32_t ReopenAtEnd() = 0;
  // Before a chunk (`next` or prior) from the edge row `edge`: a host that
  // re-opens its cursor in the chunk's direction, standing on the edge row,
  // returns true; false leaves the cursor to be moved back to the edge row.
  virtual bool TurnForChunk(bool /*next*/, TSaRow* /*edge*/) { return false; }
};

enum class TSaGetMode { gmCurrent, gmNext, gmPrior };
enum class TSaGetResult { grOK, grBOF, grEOF, grError };

class TSaFetchWindow {
 public:
  explicit TSaFetchWindow(TSaWindowHost& host) : fHost(host) {}
  TSaFetchWindow(const TSaFetchWindow&) = delete;
  TSaFetchWindow& operator=(const TSaFetchWindow&) = delete;

  // ---- Starting and ending. `init_buf_size` gives the slot count (at
  // least 2).
  // After a forward open: fills from slot 1; base 0, current slot 0.
  int32_t StartForward(int32_t init_buf_size);
  // After an open positioned past the last row: fills backward from the
  // slot before the last. `row_count` is the row count the last forward
  // open reported; the last row's position is its absolute value, so
  // positions read at the end match those read forward when it was exact.
  int32_t StartAtEnd(int32_t init_buf_size, int32_t row_count);
  // Empties every slot; base, current and cursor slot 0. The rows stay as
  // spares, their long values freed, as many as the last start gave slots:
  // filling them again costs less than making new rows, whose fresh memory
  // the system first has to map (a large part of reading a short result).
  // The host's ReadRow refills only rows of its current layout.
  void Clear();
  // Frees the spare rows: for a host whose rows change their layout.
  void DropSpares() { fSpare.clear(); }
  // After an open at a row of position `base` (forward) or at or before it
  // (`backward`): fills forward from slot 0 (current slot 0), or backward
  // from the slot before the last (base moved so the last slot is at
  // `base`, which is current).
  int32_t StartAt(int32_t init_buf_size, int32_t base, bool backward);

  // ---- Pending inserts and deletes.
  // One more slot: `row` goes into the current slot, the rows from there on
  // move up (from slot 1 when slot 0 is the empty place before the first).
  void InsertAtCurrent(std::unique_ptr<TSaRow> row);
  // Frees the rows marked kSaRowRemove and closes the gaps; keeps at least
  // 2 slots. True when a row was removed.
  bool Compact();
  // The current slot, kept inside the window.
  void SetCurrentSlot(int32_t slot) { fCurrent = std::clamp(slot, 0, std::max(SlotCount() - 1, 0)); }

  // ---- The window operations.
  int32_t NextChunk();
  int32_t PriorChunk();
  int32_t First();
  int32_t Last();
  // Makes the row at `position` current; kSaNotFound when the window
  // could not reach it (the nearest row is current then).
  int32_t GoTo(int32_t position);

  // The row a record read gives (GetRecordCore): moves the current slot as
  // `mode` asks, skipping deleted rows; grOK with the row and its position.
  TSaGetResult GetRecordCore(TSaGetMode mode, const TSaRow*& row, int32_t& position);

  // ---- State.
  int32_t SlotCount() const { return static_cast<int32_t>(fSlots.size()); }
  int32_t HalfSize() const { return fHalf; }
  int32_t BasePosition() const { return fBase; }
  int32_t CurrentSlot() const { return fCurrent; }
  int32_t CursorSlot() const { return fCursorSlot; }
  // nullptr for an empty slot or one outside the window.
  TSaRow* Row(int32_t slot) const;
  // The current slot's row, or nullptr.
  TSaRow* CurrentRow() const { return Row(fCurrent); }
  bool OpenedAtEnd() const { return fOpenedAtEnd; }
  // Bookmarks of an older generation are no longer valid.
  int32_t BookmarkGeneration() const { return fGeneration; }

 private:
  void Allocate(int32_t init_buf_size);
  int32_t FillSlots(int32_t direction, int32_t start);
  // Puts the cursor on the edge row a chunk continues from; false when
  // that row is gone (the chunk then ends there).
  bool RepositionCursor(int32_t slot);
  void ShiftWindow(bool next);
  bool Visible(int32_t slot) const;
  // Keeps the rows of slots [first, first + n) for the next reads.
  void SpareRows(size_t first, size_t n);

  TSaWindowHost& fHost;
  std::vector<std::unique_ptr<TSaRow>> fSlots;
  // Rows a slide dropped, filled again by the next reads instead of new
  // ones; at most half the window, or the window's rows after Clear.
  std::vector<std::unique_ptr<TSaRow>> fSpare;
  size_t fStartSlots = 0;  // the slot count the last start gave
  int32_t fHalf = 0;
  int32_t fBase = 0;
  int32_t fCurrent = 0;
  int32_t fCursorSlot = 0;
  bool fOpenedAtEnd = false;
  int32_t fGeneration = 0;
};
