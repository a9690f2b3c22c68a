/*
 * Drives TDataSet through MemoryDataSet, an in-memory table, and checks cursor movement,
 * bookmarks, record editing, field lookup, errors and events. A test builds the dataset from a
 * column list, opens it, usually through Fill, and then reads back position, state and field
 * values after each call. Because a dataset holds one cursor and one edit state, the steps within
 * a test depend on those before them. Error texts begin with "mem: ", and ExpectDatabaseError
 * captures them so that the whole wording is compared.
 */
#include "vcl/DataSet.h"

#include <gtest/gtest.h>

#include <string>

#include "vcl/DatabaseError.h"
#include "testing/MemoryDataSet.h"

namespace vcl {
namespace {

// ID is the required column: posting a record without it raises "must have a value". NAME holds up
// to 10 characters, and AMOUNT gives no size.
std::vector<MemoryColumn> Columns() {
  return {{"ID", ftInteger, 0, true}, {"NAME", ftString, 10}, {"AMOUNT", ftFloat}};
}

// Opens `ds` and appends rows (id, name); a name of nullptr stays null.
void Fill(MemoryDataSet& ds, std::vector<std::pair<int, const char*>> rows) {
  // The dataset must be set up but not yet filled, since rows are appended after whatever it
  // holds. Append keeps the list order, so record n is the nth pair, and the closing First undoes
  // the cursor moves made by the appends.
  ds.Open();
  for (const auto& [id, name] : rows) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(id);
    if (name != nullptr) ds.FieldByName("name").SetAsString(name);
    ds.Post();
  }
  ds.First();
}

// Runs the action and hands back the error text for comparison. Without an exception it records a
// failure and returns an empty string, so the test goes on; an exception of another type is not
// caught here.
std::string ExpectDatabaseError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no EDatabaseError";
  return "";
}

TEST(DataSetTest, NavigationKeepsTheRecordAtTheEnds) {
  MemoryDataSet ds(Columns());
  Fill(ds, {{1, "a"}, {2, "b"}, {3, "c"}});
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.RecordCount(), 3);

  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "c");
  EXPECT_FALSE(ds.Eof());
  // Landing on the last record does not set Eof; only a further move that finds nothing does. That
  // is why the loop below visits the third record before it stops.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 3);  // the last record stays
  ds.Prior();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 2);

  ds.First();
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("id").AsInteger(), 3);
  // MoveBy returns the distance really covered: from record 3 a request for -5 stops at record 1,
  // which is -2.
  EXPECT_EQ(ds.MoveBy(-5), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.MoveBy(2), 2);
  EXPECT_EQ(ds.RecNo(), 3);

  int count = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++count;
  EXPECT_EQ(count, 3);
}

TEST(DataSetTest, EmptyDataSetIsAtBothEnds) {
  MemoryDataSet ds(Columns());
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  // Record numbers start at 1, so 0 means there is no current record. Field reads still work and
  // give null.
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  EXPECT_TRUE(ds.GetBookmark().empty());
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ExpectDatabaseError([&] { ds.Delete(); }),
            "mem: Cannot perform this operation on an empty dataset");
  ds.Close();
  EXPECT_EQ(ExpectDatabaseError([&] { ds.First(); }),
            "mem: Cannot perform this operation on a closed dataset");
}

TEST(DataSetTest, BookmarksReturnToTheirRecord) {
  MemoryDataSet ds(Columns());
  Fill(ds, {{1, "a"}, {2, "b"}, {3, "c"}});
  ds.Next();
  TBookmark second = ds.GetBookmark();
  // A bookmark of this dataset is four bytes long; an empty one stands for no record.
  ASSERT_EQ(second.size(), 4u);
  ds.Last();
  TBookmark third = ds.GetBookmark();
  EXPECT_GT(ds.CompareBookmarks(third, second), 0);
  EXPECT_TRUE(ds.BookmarkValid(second));

  // Last had set Eof, so this also checks that a jump to a bookmark clears the end flag.
  ds.GotoBookmark(second);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "b");
  EXPECT_FALSE(ds.Eof());
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 3);

  // Freeing empties the caller's variable itself, which is why the same variable is invalid
  // afterwards.
  ds.FreeBookmark(second);
  EXPECT_TRUE(second.empty());
  EXPECT_FALSE(ds.BookmarkValid(second));
  // The Next above moved from record 2 to 3, so the record behind the other bookmark is the one
  // that goes.
  ds.Delete();  // the third record
  EXPECT_FALSE(ds.BookmarkValid(third));
  EXPECT_EQ(ExpectDatabaseError([&] { ds.GotoBookmark(third); }), "mem: Record not found");
}

TEST(DataSetTest, EditPostCancelInsertDelete) {
  MemoryDataSet ds(Columns());
  Fill(ds, {{1, "a"}, {3, "c"}});

  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName("NAME").SetAsString("A");
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "A");

  ds.Edit();
  ds.FieldByName("NAME").SetAsString("lost");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "A");

  // Moving with a changed record posts it.
  ds.Edit();
  ds.FieldByName("AMOUNT").SetAsFloat(2.5);
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 2);
  ds.First();
  EXPECT_EQ(ds.FieldByName("AMOUNT").AsFloat(), 2.5);

  // Insert goes before the current record.
  ds.Next();
  // The cursor is on record 2, which has ID 3. The new record takes position 2 and pushes that one
  // to 3, so the IDs read 1, 2, 3.
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  // A record not yet posted has no place to return to, hence no bookmark.
  EXPECT_TRUE(ds.GetBookmark().empty());
  ds.FieldByName("ID").SetAsInteger(2);
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 2);
  std::string ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids += ds.FieldByName("ID").AsString();
  EXPECT_EQ(ids, "123");

  // A cancelled insert leaves the record it stood before; a cancelled
  // append the last one.
  ds.First();
  ds.Insert();
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
  ds.Append();
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(ds.rows(), 3);
  ds.First();

  ds.Next();
  // Deleting moves the cursor to the record that follows, here from ID 2 to ID 3. When the deleted
  // record was the last, the cursor falls back to the one before, ID 1.
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Eof());
}

TEST(DataSetTest, EditingErrors) {
  MemoryDataSet ds(Columns());
  Fill(ds, {{1, "a"}});
  EXPECT_EQ(ExpectDatabaseError([&] { ds.FieldByName("NAME").SetAsString("x"); }),
            "mem: Dataset not in edit or insert mode");
  EXPECT_EQ(ExpectDatabaseError([&] { ds.Post(); }), "mem: Dataset not in edit or insert mode");

  ds.Append();
  EXPECT_EQ(ExpectDatabaseError([&] { ds.Post(); }), "mem: Field 'ID' must have a value");
  // A refused Post keeps the insert state and the entered values, so the user can correct them;
  // Cancel is what drops the record.
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
  EXPECT_EQ(ds.rows(), 1);

  ds.read_only = true;
  EXPECT_EQ(ExpectDatabaseError([&] { ds.Edit(); }), "mem: Cannot modify a read-only dataset");
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetTest, PostErrorEventChoosesTheAction) {
  MemoryDataSet ds(Columns());
  Fill(ds, {{1, "a"}});
  int calls = 0;
  // The required ID is missing, so the first attempt fails and calls the handler. With daRetry the
  // post is tried again after the handler returns, now with ID 9, so one call is enough.
  ds.OnPostError = [&](TDataSet& d, const Exception&, TDataAction& action) {
    ++calls;
    d.FieldByName("ID").SetAsInteger(9);  // repair, then retry
    action = daRetry;
  };
  ds.Append();
  ds.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds.rows(), 2);

  ds.OnPostError = [](TDataSet&, const Exception&, TDataAction& action) { action = daAbort; };
  ds.Append();
  // daAbort turns the failure into EAbort instead of the database error, and the record stays open
  // for editing.
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST(DataSetTest, FieldsByNameAndValues) {
  MemoryDataSet ds(Columns());
  Fill(ds, {{7, nullptr}});
  EXPECT_EQ(ds.FieldCount(), 3);
  // Names match without regard to case, and comparing addresses shows that both ways reach the
  // same field object.
  EXPECT_EQ(&ds.FieldByName("name"), &ds.Fields(1));
  // FieldNo counts from 1 and Index from 0, so the third column has 3 and 2.
  EXPECT_EQ(ds.Fields(2).FieldNo(), 3);
  EXPECT_EQ(ds.Fields(2).Index(), 2);
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  EXPECT_EQ(ExpectDatabaseError([&] { ds.FieldByName("nope"); }), "mem: Field 'nope' not found");
  EXPECT_EQ(ExpectDatabaseError([&] { ds.Fields(3); }), "mem: Field index out of range");

  EXPECT_EQ(ds.FieldValues("id").AsInteger(), 7);
  EXPECT_TRUE(ds.FieldValues("NAME").IsNull());
  // One name gives a plain value; several, split by semicolons with spaces allowed, give an array
  // in the order of the names. Setting takes the same shape.
  Variant both = ds.FieldValues("ID; NAME");
  ASSERT_EQ(both.ArrayCount(), 2);
  EXPECT_EQ(both[0].AsInteger(), 7);
  EXPECT_TRUE(both[1].IsNull());

  ds.Edit();
  ds.SetFieldValues("ID;NAME", VarArrayOf({8, "eight"}));
  ds.Post();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 8);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "eight");

  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the close
  EXPECT_EQ(ds.FieldDefs().Count(), 3);
}

TEST(DataSetTest, FailedOpenLeavesItClosed) {
  MemoryDataSet ds(Columns());
  ds.fail_open = true;
  EXPECT_THROW(ds.Open(), std::runtime_error);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.State(), dsInactive);
  // An open that fails halfway still runs the dataset's close step once, so that the later Open
  // starts from a clean state.
  EXPECT_EQ(ds.close_calls, 1);
  EXPECT_EQ(ds.FieldCount(), 0);
  ds.fail_open = false;
  ds.Open();
  EXPECT_TRUE(ds.Active());
}

TEST(DataSetTest, DefinitionErrors) {
  // The two names differ only in case, which counts as a duplicate. Definitions are checked on
  // Open, not in the constructor, and the message quotes the second name.
  MemoryDataSet duplicate({{"ID", ftInteger}, {"id", ftString, 5}});
  EXPECT_EQ(ExpectDatabaseError([&] { duplicate.Open(); }), "mem: Duplicate name 'id' in TFieldDefs");
  EXPECT_FALSE(duplicate.Active());
  MemoryDataSet unknown({{"C", ftCurrency}});
  EXPECT_EQ(ExpectDatabaseError([&] { unknown.Open(); }), "mem: Field 'C' is of an unknown type");
}

TEST(DataSetTest, EventsRunInOrder) {
  MemoryDataSet ds(Columns());
  std::string log;
  ds.BeforeOpen = [&](TDataSet&) { log += "bo "; };
  ds.AfterOpen = [&](TDataSet&) { log += "ao "; };
  ds.AfterScroll = [&](TDataSet&) { log += "as "; };
  // Runs inside Append, before the scroll event. Filling the required ID here is what lets the
  // Post below succeed.
  ds.OnNewRecord = [&](TDataSet& d) {
    log += "new ";
    d.FieldByName("ID").SetAsInteger(5);
  };
  ds.BeforePost = [&](TDataSet&) { log += "bp "; };
  ds.AfterPost = [&](TDataSet&) { log += "ap "; };
  ds.BeforeClose = [&](TDataSet&) { log += "bc "; };
  ds.AfterClose = [&](TDataSet&) { log += "ac"; };
  ds.Open();
  ds.Append();
  EXPECT_FALSE(ds.Modified());  // the new record's defaults are no change
  ds.Post();
  ds.Close();
  EXPECT_EQ(log, "bo ao new as bp ap bc ac");  // empty at open: no scroll
}

}  // namespace
}  // namespace vcl
