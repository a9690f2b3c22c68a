// Row buffers of a dataset: the rows of its fetch window and the record
// buffers of the dataset machinery. A row is a run of cells, one per
// result column at the column's offset (a flag byte, then the value; see
// TSaDsBase for the cell forms), and a header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sadata/SaColumn.h"  // the cell flags

// Row state bits (edits, inserts and deletes kept pending in a window row).
inline constexpr int32_t kSaRowEdited = 4;
inline constexpr int32_t kSaRowInserted = 8;
inline constexpr int32_t kSaRowDeleted = 16;
inline constexpr int32_t kSaRowRemove = 32;

// Bookmark flags of a record buffer, as the dataset machinery numbers them.
enum TSaBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// Where a dataset's rows keep their cells.
struct TSaRowLayout {
  int32_t RecordSize = 0;             // the sum of the cells' sizes
  std::vector<int32_t> CellOffsets;   // offset of every column's cell, in column order
  std::vector<int32_t> LongOffsets;   // offsets of the long columns' cells
};

class TSaRow;

struct TSaRowHeader {
  int32_t State = 0;                // kSaRow* bits
  int32_t Position = 0;             // record buffers: the record's position (from 1)
  uint8_t BookmarkFlag = bfCurrent; // record buffers
  TSaRow* Pending = nullptr;        // window rows: the pending copy of an edit, not owned here
};

class TSaRow {
 public:
  // Zero-filled, except that every long cell is marked long.
  explicit TSaRow(std::shared_ptr<const TSaRowLayout> layout);
  // Frees the long values.
  ~TSaRow();
  TSaRow(const TSaRow&) = delete;
  TSaRow& operator=(const TSaRow&) = delete;

  uint8_t* Cells() { return fCells.data(); }
  const uint8_t* Cells() const { return fCells.data(); }
  const TSaRowLayout& Layout() const { return *fLayout; }

  // Every cell null (long cells null and long), long values freed, header
  // cleared.
  void Init();
  // As new: long values freed, zero-filled except that every long cell is
  // marked long, header cleared.
  void Reset();
  // Takes the other row's cells, with copies of its long values of its
  // own; its own long values are freed first. The header stays.
  void CopyFrom(const TSaRow& other);
  // Inline: a row of no long cells, the usual one, is reset and copied
  // for every record read, and has nothing to release.
  void ReleaseLongValues() {
    if (!fLayout->LongOffsets.empty()) ReleaseLongCells();
  }
  // Asks the processor to bring the row into its cache ahead of its use
  // (`for_write`: to be overwritten). A window's rows are read back half a
  // window after they were filled, and its spare rows filled again a
  // window after they were read: by then both have left the nearer caches,
  // and each would stall its copy on every line it holds.
  void Prefetch(bool for_write) const {
    constexpr size_t kLine = 64;
    const uint8_t* cells = fCells.data();
    for (size_t at = 0; at < fCells.size(); at += kLine) {
      if (for_write) {  // the builtin takes its read-or-write flag only as a constant
        __builtin_prefetch(cells + at, 1);
      } else {
        __builtin_prefetch(cells + at, 0);
      }
    }
  }

  TSaRowHeader Header;

 private:
  void ReleaseLongCells();

  std::shared_ptr<const TSaRowLayout> fLayout;
  std::vector<uint8_t> fCells;
};
