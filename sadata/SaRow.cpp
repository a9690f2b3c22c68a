/*
 * Manages the bytes of a row whose long cells own values outside the row buffer. Every path that
 * overwrites the cells releases those values first, while the old cells and layout can still
 * locate them.
 */
#include "sadata/SaRow.h"

#include <cstdlib>
#include <cstring>

#include "sadata/SaLongCell.h"

TSaRow::TSaRow(std::shared_ptr<const TSaRowLayout> layout)
    : fLayout(std::move(layout)), fCells(static_cast<size_t>(fLayout->RecordSize), 0) {
  for (int32_t offset : fLayout->LongOffsets) fCells[static_cast<size_t>(offset)] = kSaCellLong;
}

void TSaRow::Reset() {
  ReleaseLongValues();
  std::memset(fCells.data(), 0, fCells.size());
  for (int32_t offset : fLayout->LongOffsets) fCells[static_cast<size_t>(offset)] = kSaCellLong;
  Header = TSaRowHeader{};
}

TSaRow::~TSaRow() { ReleaseLongValues(); }

void TSaRow::ReleaseLongCells() {
  for (int32_t offset : fLayout->LongOffsets) {
    SaClearLongCell(fCells.data() + offset);
  }
}

void TSaRow::Init() {
  ReleaseLongValues();
  std::memset(fCells.data(), 0, fCells.size());
  // Long cells get the plain null flag here too; the next loop then adds their long flag.
  for (int32_t offset : fLayout->CellOffsets) fCells[static_cast<size_t>(offset)] = kSaCellNull;
  for (int32_t offset : fLayout->LongOffsets) {
    fCells[static_cast<size_t>(offset)] = kSaCellNull | kSaCellLong;
  }
  Header = TSaRowHeader{};
}

void TSaRow::CopyFrom(const TSaRow& other) {
  if (&other == this) return;
  // Has to precede the layout change, since the offsets of the cells to release come from the
  // current fLayout.
  ReleaseLongValues();
  // A buffer made before the columns were known takes the other's layout.
  if (fLayout != other.fLayout) {
    fLayout = other.fLayout;
    fCells.resize(other.fCells.size());
  }
  std::memcpy(fCells.data(), other.fCells.data(), fCells.size());
  // The byte copy leaves the long cells referring to the other row's values; without this step
  // both rows would release the same ones.
  for (int32_t offset : fLayout->LongOffsets) SaOwnLongCell(fCells.data() + offset);
}
