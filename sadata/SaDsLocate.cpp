// Locating rows, refreshing, and the keyed window's repositioning by key
// values.
#include "sadata/SaDbBase.h"
#include "sadata/SaDs.h"
#include "sadata/SaException.h"
#include "sadata/SaNextToken.h"
#include "sadata/SaVariantText.h"
#include "vcl/StrConv.h"

namespace {

// Keeps one of the prefix and anywhere bits and one of the directions.
uint8_t LocateFlags(uint8_t options) {
  // Prefix wins over anywhere and backward over forward. With neither direction given none is
  // added, which the searches take as a search not tied to the current row.
  if ((options & kSaLocPrefix) != 0) options &= static_cast<uint8_t>(~kSaLocAnywhere);
  if ((options & kSaLocBackward) != 0) options &= static_cast<uint8_t>(~kSaLocForward);
  return options;
}

}  // namespace

bool TSaDs::Locate(std::string_view key_fields, const vcl::Variant& key_values,
                   vcl::TLocateOptions options) {
  // The comparison follows the database's case sensitivity.
  const uint8_t flags = (options & vcl::loPartialKey) != 0 ? kSaLocNullIsEmpty | kSaLocPrefix
                                                            : kSaLocNullIsEmpty;
  // No direction flag is passed, so the search does not depend on where the dataset stands.
  return ExLocate(flags, key_fields, nullptr, key_values);
}

// Searches with a query where the server can seek, otherwise by walking the window. The conditions
// come from the same builder in both cases, and true means the dataset now stands on the found
// row.
bool TSaDs::ExLocate(uint8_t options, std::string_view key_fields, TSaFlt* filter,
                     const vcl::Variant& values) {
  if (!Active()) return false;
  // The window search matches through a TSaLocate and has no use for a filter, so passing one
  // there is an error rather than being ignored.
  if (filter != nullptr && !CanSeekOnServer()) {
    RaiseSaError(kSaUsageError, SCallNotAllowed, {"TSaDs.ExLocate"});
  }
  CheckBrowseMode();
  options = LocateFlags(options);
  int32_t result = kSaNotFound;
  if (CanSeekOnServer()) {
    TSaFlt temporary;
    // The conditions are added to the caller's own filter and taken out again on success and on
    // failure, so it comes back without them.
    TSaFlt& target = filter != nullptr ? *filter : temporary;
    TSaFltItem* added = AddLocateConditions(key_fields, values, options, &target, nullptr);
    DisableControls();
    try {
      result = SearchByQuery(options, target);
    } catch (...) {
      EnableControls();
      target.RemoveItem(added);
      throw;
    }
    EnableControls();
    target.RemoveItem(added);
  } else {
    TSaLocate locate;
    AddLocateConditions(key_fields, values, options, nullptr, &locate);
    result = SearchWindow(options, locate);
  }
  return result == 0;
}

// Fills either the filter or the locate, depending on which pointer is set; with a filter it
// returns the top node so that the caller can remove the whole group at once.
TSaFltItem* TSaDs::AddLocateConditions(std::string_view key_fields, const vcl::Variant& values,
                                       uint8_t options, TSaFlt* filter, TSaLocate* locate) {
  TSaFltItem* top = filter != nullptr ? filter->AddItem(nullptr, kSaFltAnd, vcl::Variant(), "") : nullptr;
  const std::string fields(key_fields);
  size_t position = 0;
  for (int i = 0; position < fields.size(); ++i) {
    const std::string name = vcl::Trim(NextToken(fields, ';', position));
    const TSaColumn* column = nullptr;
    for (const TSaColumn& candidate : fColumns) {
      if (vcl::SameText(candidate.Name, name)) {
        column = &candidate;
        break;
      }
    }
    if (column == nullptr) continue;
    vcl::Variant value = values;
    // The i-th name takes the i-th element, and names beyond the end of the array get an empty
    // Variant. A value that is no array is used for each name in the list.
    if (values.IsArray()) value = i < values.ArrayCount() ? values[i] : vcl::Variant();
    if (filter == nullptr) {
      locate->Add(column->Offset, column->FieldType, value);
      continue;
    }
    const bool text = FieldTypeClass(column->FieldType) == fcText;
    // The prefix, anywhere and null-is-empty options have a meaning for text alone; other types
    // compare by plain equality.
    if (!text || (options & (kSaLocPrefix | kSaLocAnywhere | kSaLocNullIsEmpty)) == 0) {
      filter->AddItem(top, kSaFltEqual, value, column->Name);
      continue;
    }
    const std::string wanted = VariantToText(value);
    TSaFltItem* parent = top;
    if ((options & kSaLocNullIsEmpty) != 0 && wanted.empty()) {
      // An empty search text has to find NULL as well, so the two conditions sit under an OR of
      // their own inside the AND: (name is NULL or name = '').
      parent = filter->AddItem(top, kSaFltOr, vcl::Variant(), "");
      filter->AddItem(parent, kSaFltEqual, vcl::Variant::Null(), column->Name);
    }
    if ((options & kSaLocAnywhere) != 0) {
      // The text "ab" becomes "%ab%" here and "ab%" in the prefix case below.
      filter->AddItem(parent, kSaFltLike, vcl::Variant("%" + wanted + "%"), column->Name);
    } else if ((options & kSaLocPrefix) != 0) {
      filter->AddItem(parent, kSaFltLike, vcl::Variant(wanted + "%"), column->Name);
    } else {
      filter->AddItem(parent, kSaFltEqual, value, column->Name);
    }
  }
  return top;
}

int32_t TSaDs::SearchWindow(uint8_t options, const TSaLocate& locate) {
  const bool backward = (options & kSaLocBackward) != 0;
  // Kept as an absolute position, because slot numbers shift when chunks are loaded and the base
  // moves.
  const int32_t start = fWindow.BasePosition() + fWindow.CurrentSlot();
  if ((options & (kSaLocBackward | kSaLocForward)) == 0) fWindow.First();
  const bool case_sensitive = fSaDb->DbBase().CaseSensitive();
  const auto match_options =
      static_cast<uint8_t>(options & (kSaLocPrefix | kSaLocAnywhere | kSaLocNullIsEmpty));
  int32_t result = kSaNotFound;
  int32_t slot = fWindow.CurrentSlot();
  for (;;) {
    // Stepping before testing keeps a forward or backward search from finding the row it started
    // on.
    slot += backward ? -1 : 1;
    if (slot < 0 || slot >= fWindow.SlotCount()) {
      const int32_t edge = slot < 0 ? 0 : fWindow.SlotCount() - 1;
      // An empty slot at the edge means the rows already end there, so no further chunk is asked
      // for.
      if (fWindow.Row(edge) == nullptr) break;
      // Loading a chunk may move the base, so the target is held as an absolute position and
      // turned back into a slot. With base 100 and 50 slots, slot 50 is position 150; if the base
      // moves to 125, it becomes slot 25.
      const int32_t wanted = fWindow.BasePosition() + slot;
      if (slot < 0) {
        fWindow.PriorChunk();
      } else {
        fWindow.NextChunk();
      }
      slot = wanted - fWindow.BasePosition();
      // The chunk brought no row at the wanted position, so the rows end here.
      if (slot < 0 || slot >= fWindow.SlotCount()) break;
    }
    const TSaRow* row = fWindow.Row(slot);
    if (row == nullptr) break;
    if ((row->Header.State & kSaRowDeleted) != 0) continue;
    // Matches what the user sees: a row with a pending change is compared by its edited copy, not
    // by the stored values.
    const TSaRow& shown = row->Header.Pending != nullptr ? *row->Header.Pending : *row;
    if (locate.Matches(shown.Cells(), case_sensitive, match_options)) {
      fWindow.SetCurrentSlot(slot);
      result = 0;
      break;
    }
    // A cancelled search has found nothing.
    if (fSaDb->DoWait(1)) break;
  }
  // A failed search goes back to the starting position, since loading chunks and First may have
  // moved the window.
  if (result != 0) fWindow.GoTo(start);
  Resync(0);
  return result;
}

// Looks for the row with a cursor of its own and moves the dataset's window when one was found; a
// miss leaves the window where it is.
int32_t TSaDs::SearchByQuery(uint8_t options, TSaFlt& filter) {
  TSaFltItem* range = nullptr;
  if ((options & (kSaLocBackward | kSaLocForward)) != 0 && !IsEmpty() && ActiveBuffer() != nullptr) {
    // The strict range leaves out the current row, so repeating a directed search moves on to the
    // next match.
    range = AddKeyRange(Row(ActiveBuffer()), filter, true);
  }
  int32_t result = kSaNotFound;
  try {
    TSaDsBase core;
    core.SetDbBase(&fSaDb->DbBase());
    // A backward search reverses the order, which makes the nearest earlier row the first one
    // fetched.
    const std::string sql = ParseParams(BuildSelectSql((options & kSaLocBackward) != 0, &filter));
    filter.BindParams(fParams);
    core.OpenCursor(sql, kSaCursorNoScroll, &fParams.Items());
    const int32_t code = core.Fetch(true, false, 1);
    if (code == kSaFetchRow || code == kSaFetchRowChanged) {
      std::unique_ptr<TSaRow> found = ReadRowFrom(core);
      // RepositionByKey numbers the new window from this position.
      found->Header.Position = 1;
      RepositionByKey(*found);
      Resync(0);
      result = 0;
    }
  } catch (...) {
    // The range was added to a filter that may belong to the caller, so it is removed on this path
    // as well as after a normal end.
    if (range != nullptr) filter.RemoveItem(range);
    throw;
  }
  if (range != nullptr) filter.RemoveItem(range);
  return result;
}

void TSaDs::RepositionByKey(TSaRow& row) {
  // Copied before the window closes; the reopened window is numbered from it, so the row keeps its
  // old position.
  const int32_t position = row.Header.Position;
  TSaFlt range;
  AddKeyRange(row, range, false);
  CloseWindow(false);
  OpenSelect(false, &range);
  fWindow.StartAt(fInitBufSize, position, false);
  if (fWindow.Row(0) != nullptr) return;
  // No row at or after it: the rows at or before it, read backward.
  fCore->CloseCursor();
  OpenSelect(true, &range);
  fWindow.StartAt(fInitBufSize, position, true);
}

// Reopens the cursor the other way round when a chunk is wanted against its present reading
// direction. True tells the caller that the cursor was replaced and now stands on the edge row.
bool TSaDs::TurnForChunk(bool next, TSaRow* edge) {
  // A forward cursor serves next chunks and a reversed one prior chunks, so a turn is needed just
  // when next equals fReversed.
  if (FetchMode() != fmKeyed || edge == nullptr || next != fReversed) return false;
  TSaFlt range;
  AddKeyRange(*edge, range, false);
  fCore->CloseCursor();
  OpenSelect(!fReversed, &range);
  fCore->Fetch(false, false, 1);  // the edge row itself
  return true;
}

void TSaDs::InternalRefresh() {
  if (HasPending()) RaiseSaError(kSaUsageError, SCallNotAllowed, {"TSaDs.ReFresh"});
  RefreshWindow();
  if (OnRefresh) OnRefresh(*this);
}

void TSaDs::RefreshWindow() {
  const bool has_record = !IsEmpty() && ActiveBuffer() != nullptr;
  if (FetchMode() == fmKeyed && has_record) {
    // Keyed mode finds the place again by key values, so it holds even if rows were added or
    // removed before it. The path below knows just the position number, which may then show a
    // different row.
    RepositionByKey(Row(ActiveBuffer()));
    return;
  }
  const int32_t position = has_record ? Row(ActiveBuffer()).Header.Position : 0;
  if (fWindow.OpenedAtEnd()) {
    OpenAtEnd();
  } else {
    OpenForward(false);
  }
  if (has_record) fWindow.GoTo(position);
}
