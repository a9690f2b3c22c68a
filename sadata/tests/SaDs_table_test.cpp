// The table mode over the built bridge and client library: the generated
// SELECT, filter trees, locating, keyed windows, editing with generated
// statements, cached updates and blob writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sadata/SaDs.h"
#include "sadata/tests/sa_fixture.h"
#include "vcl/Variant.h"

namespace sadata_test {
namespace {

// Runs `step` and compares the whole text of the SaException it throws. A step that returns
// normally is reported with ADD_FAILURE, which does not end the test, so the lines after the call
// still run. An exception of another type passes the catch and fails the test by itself.
template <typename Step>
void ExpectSaError(Step step, const std::string& message) {
  try {
    step();
    ADD_FAILURE() << "no exception, wanted: " << message;
  } catch (const SaException& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// ---- Generated texts (no connection needed).

struct SelectCase {
  const char* names;
  const char* fields;
  const char* where;
  const char* order;
  const char* keys;
  // A column followed by its substitute, as in "born 0": the ORDER BY then sorts on ISNULL( BORN,
  // 0 ) instead of the bare column.
  const char* null_subs;
  // Turns each direction in the ORDER BY round, the appended keys' too.
  bool reversed;
  const char* expected;
};

// The key columns close the ORDER BY as the last, ascending items. Reversing flips the list item
// by item: "name desc, born" with key id becomes NAME, BORN DESC, ID DESC. A blank table name
// gives DUMMY, blank fields give "*", and the condition is trimmed and put in parentheses.
TEST(SaDsTableSql, GeneratesTheSelectOfTheTableProperties) {
  const SelectCase cases[] = {
      {"", "", "", "", "", "", false, "SELECT *  FROM DUMMY"},
      {"  ", " ", " ", "", "", "", true, "SELECT *  FROM DUMMY"},
      {"people p", "id, name", "  id > :lo  ", "", "id", "", false,
       "SELECT id, name FROM people p WHERE  ( id > :lo )  ORDER BY ID"},
      {"people", "", "", "name desc, born", "id", "", false,
       "SELECT *  FROM people ORDER BY NAME DESC, BORN, ID"},
      {"people", "", "", "name desc, born", "id", "", true,
       "SELECT *  FROM people ORDER BY NAME, BORN DESC, ID DESC"},
      {"people", "", "", "born", "id", "born 0", false,
       "SELECT *  FROM people ORDER BY ISNULL( BORN, 0 ), ID"},
      {"people", "", "", "born desc 'x'", "id", "", true,
       "SELECT *  FROM people ORDER BY ISNULL( BORN, 'X' ), ID DESC"},  // the list is upper-cased
  };
  for (const SelectCase& c : cases) {
    // A new dataset for each case, so no property carries over from the one before. It has no
    // connection, as building the text needs none.
    TSaDs ds;
    ds.SetDsType(dsTable);
    ds.SetTblNames(c.names);
    ds.SetTblFields(c.fields);
    ds.SetTblWhere(c.where);
    ds.SetTblNullSubs(c.null_subs);
    ds.SetTblOrder(c.order);
    ds.SetTblKeys(c.keys);
    EXPECT_EQ(ds.BuildSelectSql(c.reversed), c.expected) << c.order << " " << c.reversed;
  }
}

// "After" is meant in sort order, not by value: name sorts descending, so at-or-after "b" is
// name<=, and reversing the order turns it round again. Equality kinds ignore the direction.
TEST(SaDsTableSql, FilterTreesRenderEachKindWithParametersOrNullTexts) {
  TSaOrder order;
  order.Parse("name desc, born", false);
  // The second Parse adds id behind the first list rather than replacing it; the cases on name
  // below still depend on its descending direction.
  order.Parse("id", true);
  TSaNullSubs subs;
  subs.Parse("born 0");
  struct Case {
    uint8_t kind;
    vcl::Variant value;
    const char* column;
    bool reversed;
    const char* expected;  // "#" stands for the generated parameter
  };
  // Nulls sort first, which explains the null texts: every row is at or after a null, hence the
  // always true 11=11, while strictly after a null means "is not null". An empty string counts as
  // null here. With a substitute the comparison stays and its text goes straight into the SQL, so
  // born after null in reversed order gives "isnull( born, 0 ) <0".
  const Case cases[] = {
      {kSaFltEqual, vcl::Variant(5), "id", false, "id=:#"},
      {kSaFltEqual, vcl::Variant::Null(), "id", false, "id  is null"},
      {kSaFltEqual, vcl::Variant(""), "name", false, "name  is null"},
      {kSaFltLike, vcl::Variant("A%"), "name", false, "name LIKE :#"},
      {kSaFltLike, vcl::Variant(), "name", false, "name  is null"},
      {kSaFltAtOrAfter, vcl::Variant(3), "id", false, "id>=:#"},
      {kSaFltAtOrAfter, vcl::Variant(3), "id", true, "id<=:#"},
      {kSaFltAtOrAfter, vcl::Variant("b"), "name", false, "name<=:#"},  // name sorts descending
      {kSaFltAfter, vcl::Variant(3), "id", false, "id>:#"},
      {kSaFltAfter, vcl::Variant("b"), "name", true, "name>:#"},
      {kSaFltKeyEqual, vcl::Variant(3), "id", true, "id=:#"},
      {kSaFltAtOrAfter, vcl::Variant(7), "born", false, "isnull( born, 0 ) >=:#"},
      // Null values: the substitute stands in, else the kind's null text.
      {kSaFltAtOrAfter, vcl::Variant::Null(), "born", false, "isnull( born, 0 ) >=0"},
      {kSaFltAfter, vcl::Variant::Null(), "born", true, "isnull( born, 0 ) <0"},
      {kSaFltAtOrAfter, vcl::Variant::Null(), "id", false, "11=11"},
      {kSaFltAfter, vcl::Variant::Null(), "id", false, "id  is not null"},
      {kSaFltKeyEqual, vcl::Variant::Null(), "id", false, "id  is null"},
  };
  for (const Case& c : cases) {
    TSaFlt filter;
    // AddItem returns the base item type. The unchecked downcast holds because this table has
    // condition kinds only, no joining nodes such as kSaFltOr.
    auto* cond = static_cast<TSaFltCond*>(filter.AddItem(nullptr, c.kind, c.value, c.column));
    ASSERT_NE(cond, nullptr);
    std::string expected = c.expected;
    const size_t hash = expected.find('#');
    // The parameter name is generated when the item is added, so the expected text can only be
    // completed now. A case without "#" binds nothing and must have no name at all.
    if (hash != std::string::npos) {
      ASSERT_FALSE(cond->ParamName().empty());
      expected.replace(hash, 1, cond->ParamName());
    } else {
      EXPECT_TRUE(cond->ParamName().empty());
    }
    EXPECT_EQ(filter.GetText(order, &subs, c.reversed), expected) << c.expected;
  }
}

// Items added to nullptr are joined with "and", those under the kSaFltOr node with "or". Each new
// item goes in front of its siblings, so d comes before the node and b before a.
TEST(SaDsTableSql, NodesJoinTheirChildrenNewestFirst) {
  TSaOrder order;
  TSaFlt filter;
  // A blank column name gives no item and leaves the tree as it was; the text checked below shows
  // no trace of it.
  EXPECT_EQ(filter.AddItem(nullptr, kSaFltEqual, vcl::Variant(1), " "), nullptr);
  TSaFltItem* any = filter.AddItem(nullptr, kSaFltOr, vcl::Variant(), "");
  filter.AddItem(any, kSaFltEqual, vcl::Variant::Null(), "a");
  TSaFltItem* b = filter.AddItem(any, kSaFltEqual, vcl::Variant::Null(), "b");
  // Only a joining node can take children, so adding below the condition b returns null.
  EXPECT_EQ(filter.AddItem(b, kSaFltEqual, vcl::Variant(1), "c"), nullptr) << "under a condition";
  filter.AddItem(any, kSaFltOr, vcl::Variant(), "");  // empty: skipped
  filter.AddItem(nullptr, kSaFltEqual, vcl::Variant::Null(), "d");
  EXPECT_EQ(filter.GetText(order, nullptr, false), "(d  is null) and ((b  is null) or (a  is null))");
  // With b gone the node has a single child, and its text shrinks to that child in one pair of
  // parentheses, with no "or" left over.
  filter.RemoveItem(b);
  EXPECT_EQ(filter.GetText(order, nullptr, false), "(d  is null) and (a  is null)");
  // A LIKE value keeps at most 126 characters.
  TSaFlt like;
  auto* cond = static_cast<TSaFltCond*>(
      like.AddItem(nullptr, kSaFltLike, vcl::Variant(std::string(300, 'y')), "m"));
  // The list is parsed from the placeholder alone, standing in for the full statement; BindParams
  // then fills the parameter that has the condition's generated name.
  TSaParamList params;
  params.Parse(":" + cond->ParamName());
  like.BindParams(params);
  EXPECT_EQ(params.Items()[0].Value.AsString(), std::string(126, 'y'));
  filter.Clear();
  EXPECT_TRUE(filter.Empty());
}

// ---- Against the database.

class SaDsTableTest : public SaDbTest {
 protected:
  // The rows are chosen for the edge cases: id 2 has a null born, id 3 a null note, and the names
  // mix upper and lower case. Keys are not set here, because a test's choice of keys decides how
  // rows are identified and located; each test also opens the dataset itself.
  void SetUp() override {
    SaDbTest::SetUp();
    db_.SetActive(true);
    Exec("create table people (id integer not null primary key, name varchar(20), born integer, "
         "note varchar(20))");
    Exec("insert into people values (1, 'Alice', 1970, 'a');"
         "insert into people values (2, 'bob', null, 'b');"
         "insert into people values (3, 'Carol', 1990, null);"
         "insert into people values (4, 'alan', 1985, 'd')");
    ds_.SetSaDb(&db_);
    ds_.SetDsType(dsTable);
    ds_.SetTblNames("people");
    ds_.SetTblOrder("id");
  }
  // Runs after a failed ASSERT too, so a dataset that a test left open is still detached from db_.
  void TearDown() override { ds_.SetSaDb(nullptr); }

  // The last statement the dataset generated to write a change.
  std::string LastWrite() { return ds_.UpdateDataSet() != nullptr ? ds_.UpdateDataSet()->QuerySql() : ""; }

  // Edits one text field of the current record and posts.
  void Change(const char* field, const std::string& value) {
    // With Cached off, Post writes the change at once and LastWrite shows its statement. With
    // Cached on, Post only keeps it, and the database sees nothing until ApplyPending.
    ds_.Edit();
    ds_.FieldByName(field).SetAsString(value);
    ds_.Post();
  }

  // Scans from the first row, so it works from any position but moves the dataset. ASSERT returns
  // from this helper only: with an id that is missing, the calling test goes on at Eof.
  void MoveToId(int id) {
    ds_.First();
    while (!ds_.Eof() && ds_.FieldByName("id").AsInteger() != id) ds_.Next();
    ASSERT_FALSE(ds_.Eof()) << id;
  }

  TSaDs ds_;
};

// SET names the changed columns only, bound as U_ parameters, and the key goes into the WHERE
// clause as a W_ parameter. An INSERT names all four columns, also those never assigned, which
// arrive as null.
TEST_F(SaDsTableTest, EditsInsertsAndDeletesGoThroughGeneratedStatements) {
  ds_.SetTblKeys("id");
  ds_.SetOptions({soAutoUnPrepare});  // inserts with a generated INSERT
  ds_.Open();
  MoveToId(2);
  ds_.Edit();
  ds_.FieldByName("name").SetAsString("Bob");
  ds_.FieldByName("born").SetAsInteger(1960);
  ds_.Post();
  EXPECT_EQ(LastWrite(), "UPDATE people SET name = :U_name, born = :U_born WHERE id = :W_id");
  EXPECT_EQ(Scalar("select name || '/' || born from people where id = 2"), "Bob/1960");
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "Bob");

  // Nothing changed: no statement.
  ds_.Edit();
  ds_.FieldByName("name").SetAsString("Bob");
  // The last statement set both name and born, so one written now for name alone would show up as
  // a different text.
  const std::string before = LastWrite();
  ds_.Post();
  EXPECT_EQ(LastWrite(), before);

  ds_.Append();
  ds_.FieldByName("id").SetAsInteger(9);
  ds_.FieldByName("name").SetAsString("Zed");
  ds_.Post();
  EXPECT_EQ(LastWrite(), "INSERT INTO people ( id, name, born, note ) VALUES ( :U_id, :U_name, :U_born, :U_note )");
  EXPECT_EQ(Scalar("select name || '/' || isnull(born, -1) from people where id = 9"), "Zed/-1");

  MoveToId(3);
  ds_.Delete();
  EXPECT_EQ(LastWrite(), "DELETE FROM people WHERE id = :W_id");
  EXPECT_EQ(Scalar("select count(*) from people where id = 3"), "0");
  // Deleting id 3 makes the row behind it, id 4, the current one.
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 4) << "the next row shows";
  ds_.Close();
}

// With no key to go by, the WHERE clause compares the old value of each column. A null one needs
// IS NULL, since "= null" matches no row in SQL and the write would find nothing.
TEST_F(SaDsTableTest, WithoutKeysEveryColumnIsComparedAndNullsUseIsNull) {
  ds_.Open();
  MoveToId(2);  // born and nothing else null
  Change("note", "B");
  EXPECT_EQ(LastWrite(),
            "UPDATE people SET note = :U_note WHERE id = :W_id and name = :W_name and born IS NULL "
            "and note = :W_note");
  EXPECT_EQ(Scalar("select note from people where id = 2"), "B");
  // The compared values follow the post: note must now be matched as "B", or this delete would not
  // find the row it has just changed.
  ds_.Delete();
  EXPECT_EQ(LastWrite(), "DELETE FROM people WHERE id = :W_id and name = :W_name and born IS NULL and note = :W_note");
  EXPECT_EQ(Scalar("select count(*) from people"), "3");
  ds_.Close();
}

// The list is matched without regard to case or surrounding blanks. A value assigned to a listed
// column is dropped silently: note stays "a" although the edit set it, and the INSERT leaves out
// both note and born.
TEST_F(SaDsTableTest, NoUpdateColumnsAreNeverWrittenNorCompared) {
  ds_.SetTblNoUpdFields(" NOTE , born");
  ds_.Open();
  MoveToId(1);
  ds_.Edit();
  ds_.FieldByName("note").SetAsString("changed");
  ds_.FieldByName("name").SetAsString("Alicia");
  ds_.Post();
  EXPECT_EQ(LastWrite(), "UPDATE people SET name = :U_name WHERE id = :W_id and name = :W_name");
  EXPECT_EQ(Scalar("select name || '/' || note from people where id = 1"), "Alicia/a");
  ds_.Append();
  ds_.FieldByName("id").SetAsInteger(7);
  ds_.FieldByName("note").SetAsString("never");
  ds_.Post();
  EXPECT_EQ(LastWrite(), "INSERT INTO people ( id, name ) VALUES ( :U_id, :U_name )");
  EXPECT_EQ(Scalar("select isnull(note, 'null') from people where id = 7"), "null");
  ds_.Close();
}

// Options are left alone here, unlike in the test with soAutoUnPrepare. Only the stored row is
// checked, not the text of a statement.
TEST_F(SaDsTableTest, AnInsertThroughTheCursorReachesTheTable) {
  ds_.SetTblKeys("id");
  ds_.Open();
  ds_.Append();
  ds_.FieldByName("id").SetAsInteger(12);
  ds_.FieldByName("name").SetAsString("Cursor");
  ds_.Post();
  EXPECT_EQ(Scalar("select name from people where id = 12"), "Cursor");
  ds_.Close();
}

TEST_F(SaDsTableTest, FailedWritesLeaveTheRowAndTheDatabaseAsTheyWere) {
  ds_.SetTblKeys("id");
  ds_.Open();
  MoveToId(2);
  // The dataset still shows the row, so the generated statement matches no row, which must be
  // reported as an error instead of passing as a successful write.
  Exec("delete from people where id = 2");  // behind the dataset's back
  ds_.Edit();
  ds_.FieldByName("name").SetAsString("Gone");
  ExpectSaError([&] { ds_.Post(); }, "Update record error: Record deleted or changed by another user");
  EXPECT_EQ(ds_.State(), vcl::dsEdit) << "the edit stays to be corrected or cancelled";
  ds_.Cancel();
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "bob");
  ExpectSaError([&] { ds_.Delete(); }, "Delete record error: Record deleted or changed by another user");

  // Several rows matching the key: nothing is left written.
  ds_.Close();
  // No primary key, so k = 1 identifies both rows and a write by key reaches two of them. The
  // count of v = 5 below shows that the update was undone for both.
  Exec("create table dup (k integer, v integer)");
  Exec("insert into dup values (1, 1); insert into dup values (1, 2)");
  ds_.SetTblNames("dup");
  // The fixture sorts by id, a column that dup does not have.
  ds_.SetTblOrder("");
  ds_.SetTblKeys("k");
  ds_.Open();
  ds_.Edit();
  ds_.FieldByName("v").SetAsInteger(5);
  ExpectSaError([&] { ds_.Post(); }, "Update record error: multiple rows match the update criteria");
  ds_.Cancel();
  EXPECT_EQ(Scalar("select count(*) from dup where v = 5"), "0");
  ExpectSaError([&] { ds_.Delete(); }, "Delete record error: multiple rows match the delete criteria");
  EXPECT_EQ(Scalar("select count(*) from dup"), "2");
  ds_.Close();
}

// A key column the result leaves out cannot go into the WHERE clause: the
// write is refused rather than made with the rest of the key, which could
// reach other rows.
TEST_F(SaDsTableTest, AKeyColumnOutsideTheResultStopsTheWrite) {
  // The SELECT fetches id and note only, so the second key column, name, has no old value to
  // compare.
  ds_.SetTblKeys("id, name");
  ds_.SetTblFields("id, note");
  ds_.Open();
  MoveToId(2);
  ds_.Edit();
  ds_.FieldByName("note").SetAsString("changed");
  ExpectSaError([&] { ds_.Post(); }, "Key column NAME is not in the result");
  ds_.Cancel();
  ExpectSaError([&] { ds_.Delete(); }, "Key column NAME is not in the result");
  EXPECT_EQ(Scalar("select count(*) from people where note = 'changed'"), "0");
  EXPECT_EQ(Scalar("select count(*) from people"), "4");
  ds_.Close();
}

// Changes are applied in the order they were made: A1 is written, the delete of id 2 is skipped,
// C1 is written, and the fourth change stops the run. What was written before the stop stays
// written.
TEST_F(SaDsTableTest, CachedChangesApplyInOrderUntilOnUpdateRecordStops) {
  ds_.SetTblKeys("id");
  ds_.SetOptions({soAutoUnPrepare});
  ds_.Open();
  ds_.SetCached(true);
  MoveToId(1);
  Change("name", "A1");
  MoveToId(2);
  ds_.Delete();
  MoveToId(3);
  Change("name", "C1");
  MoveToId(4);
  Change("name", "D1");
  EXPECT_EQ(Scalar("select name from people where id = 1"), "Alice") << "nothing written yet";
  // Both calls are refused while the changes are pending, and the changes survive the refusal.
  ExpectSaError([&] { ds_.ApplyImmediate(); }, "Calling TSaDs.ApplyImmediate is not allowed in this place");
  ExpectSaError([&] { ds_.Refresh(); }, "Calling TSaDs.ReFresh is not allowed in this place");

  std::vector<std::string> seen;
  ds_.OnUpdateRecord = [&](TSaDs& ds, TSaDs&, vcl::TUpdateKind kind, int32_t& action) {
    (void)ds;
    seen.push_back(std::to_string(kind));
    // With the action set to 1 the dataset writes nothing for this change and goes on to the next,
    // so id 2 is still in the table afterwards.
    if (kind == vcl::ukDelete) action = 1;          // handled elsewhere
    if (seen.size() == 4) action = kSaUpdateStop;   // the last one stops
  };
  // 0 marks a run that was stopped, even though two changes were written before it.
  EXPECT_EQ(ds_.ApplyPending(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "2", "0", "0"}));
  EXPECT_EQ(Scalar("select name from people where id = 1"), "A1");
  EXPECT_EQ(Scalar("select count(*) from people where id = 2"), "1") << "skipped";
  EXPECT_EQ(Scalar("select name from people where id = 3"), "C1");
  EXPECT_EQ(Scalar("select name from people where id = 4"), "alan") << "stopped there";

  // Switching Cached off undoes what is still pending.
  ds_.SetCached(false);
  MoveToId(4);
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "alan");
  ds_.Close();
}

TEST_F(SaDsTableTest, AFailingChangeLeavesNoneWrittenAndAllPending) {
  ds_.SetTblKeys("id");
  ds_.SetOptions({soAutoUnPrepare});
  ds_.Open();
  ds_.SetCached(true);
  MoveToId(1);
  Change("name", "First");
  ds_.Append();
  ds_.FieldByName("id").SetAsInteger(3);  // the key exists: the INSERT fails
  ds_.Post();
  // ExpectSaError compares a fixed text, but this message comes from the database, so the error
  // kind is checked instead.
  try {
    ds_.ApplyPending();
    ADD_FAILURE() << "no exception";
  } catch (const SaException& e) {
    EXPECT_EQ(e.ErrorKind(), kSaDatabaseError) << e.what();
  }
  EXPECT_EQ(Scalar("select name from people where id = 1"), "Alice") << "rolled back";
  EXPECT_TRUE(ds_.AnyPending());
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 3) << "the pending row still shows";
  // An inserted row deleted before it was written just leaves.
  ds_.Delete();
  // Fails the test if the dropped insert, or a delete for it, still reaches the database. The
  // action is left untouched, so the change to id 1 is written as usual.
  ds_.OnUpdateRecord = [](TSaDs&, TSaDs&, vcl::TUpdateKind kind, int32_t&) {
    EXPECT_EQ(kind, vcl::ukModify);
  };
  EXPECT_EQ(ds_.ApplyPending(), 1);
  ds_.CommitPending(true);
  EXPECT_EQ(Scalar("select name from people where id = 1"), "First");
  EXPECT_EQ(Scalar("select count(*) from people"), "4");
  ds_.Close();
}

// A plain query cannot be modified until Cached is on, and even then it has no table to write to
// until SetTblUpdNames names one. The refused ApplyPending keeps the change, so the second call
// writes that same edit.
TEST_F(SaDsTableTest, AQueryWithCachedChangesWritesOnlyToTblUpdNames) {
  ds_.SetDsType(dsQuery);
  ds_.SetQuerySql("select id, name from people where id < 3");
  ds_.Open();
  EXPECT_FALSE(ds_.CanModify());
  ds_.SetCached(true);
  Change("name", "Q");
  ExpectSaError([&] { ds_.ApplyPending(); }, "Calling TSaDs.ApplyImmediate is not allowed in this place");
  EXPECT_EQ(Scalar("select name from people where id = 1"), "Alice");
  ds_.SetTblUpdNames("people");
  EXPECT_EQ(ds_.ApplyPending(), 1);
  EXPECT_EQ(LastWrite(), "UPDATE people SET name = :U_name WHERE id = :W_id and name = :W_name");
  EXPECT_EQ(Scalar("select name from people where id = 1"), "Q");
  // Once committed, the change outlives switching Cached off; a change still pending would be
  // undone and the old name would show again.
  ds_.CommitPending(true);
  ds_.SetCached(false);
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "Q");
  ds_.Close();
}

TEST_F(SaDsTableTest, StoppingAtTheFirstChangeOfAPostWritesNothing) {
  ds_.SetTblKeys("id");
  ds_.Open();
  // Cached is off, so the handler runs within Post itself. Stopping there raises no error: the
  // statement is not sent and the row shows its old value again.
  ds_.OnUpdateRecord = [](TSaDs&, TSaDs&, vcl::TUpdateKind, int32_t& action) { action = kSaUpdateStop; };
  MoveToId(1);
  Change("name", "Nobody");
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "Alice");
  EXPECT_EQ(Scalar("select name from people where id = 1"), "Alice");
  ds_.Close();
}

TEST_F(SaDsTableTest, LocateSearchesTheWindowWithTheDatabaseCaseRule) {
  ds_.SetCursorType(cInsensitive);  // the window is searched, not the server
  ds_.Open();
  struct Case {
    const char* fields;
    vcl::Variant values;
    vcl::TLocateOptions options;
    int found;  // 0: not found
  };
  // Text compares without case even with no option set, so "carol" finds Carol. A partial "AL"
  // finds id 1, not id 4, as the search begins at the first row. An unknown column is left out of
  // the comparison: "nosuch;name" searches by name alone.
  const Case cases[] = {
      {"name", vcl::Variant("carol"), 0, 3},
      {"name", vcl::Variant("carol"), vcl::loCaseInsensitive, 3},
      {"name", vcl::Variant("AL"), vcl::loPartialKey, 1},
      {"name", vcl::Variant("car"), 0, 0},
      {"name;born", vcl::VarArrayOf({vcl::Variant("alan"), vcl::Variant(1985)}), 0, 4},
      {"name;born", vcl::VarArrayOf({vcl::Variant("alan"), vcl::Variant(1970)}), 0, 0},
      {"born", vcl::Variant::Null(), 0, 2},
      {"note", vcl::Variant(""), 0, 3},  // an empty text finds a null one
      {"nosuch;name", vcl::VarArrayOf({vcl::Variant(1), vcl::Variant("bob")}), 0, 2},
  };
  for (const Case& c : cases) {
    // Starting on the last row shows that a hit further up is found and that a miss leaves the
    // position alone.
    MoveToId(4);
    EXPECT_EQ(ds_.Locate(c.fields, c.values, c.options), c.found != 0) << c.fields;
    EXPECT_EQ(ds_.FieldByName("id").AsInteger(), c.found != 0 ? c.found : 4) << c.fields;
  }
  // Forward and backward from the current row.
  MoveToId(2);
  // Forward from id 2 passes Carol and stops at alan; Alice also begins with "a" but lies behind.
  // Backward from there, "LI" passes Carol and bob and ends at Alice.
  EXPECT_TRUE(ds_.ExLocate(kSaLocPrefix | kSaLocForward, "name", nullptr, vcl::Variant("a")));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 4);
  EXPECT_TRUE(ds_.ExLocate(kSaLocAnywhere | kSaLocBackward, "name", nullptr, vcl::Variant("LI")));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1);
  TSaFlt filter;
  ExpectSaError([&] { ds_.ExLocate(0, "name", &filter, vcl::Variant("bob")); },
                "Calling TSaDs.ExLocate is not allowed in this place");

  // A search the wait handler cancels has found nothing.
  db_.OnWait = [](TSaDb*, TSaOnWaitAction& action) {
    if (action == waContinue) action = waCancel;
  };
  // alan exists at id 4, so a false result here can only come from the cancel, and the position
  // must stay at id 1.
  MoveToId(1);
  EXPECT_FALSE(ds_.Locate("name", vcl::Variant("alan"), 0));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1);
  db_.OnWait = nullptr;
  ds_.Close();
}

TEST_F(SaDsTableTest, RefreshKeepsTheRowAndANewOrderResorts) {
  ds_.SetCursorType(cInsensitive);
  ds_.Open();
  MoveToId(3);
  Exec("update people set name = 'Caroline' where id = 3");
  int refreshes = 0;
  ds_.OnRefresh = [&](vcl::TDataSet&) { ++refreshes; };
  ds_.Refresh();
  EXPECT_EQ(refreshes, 1);
  // The handler refers to the local counter, and ds_ outlives this test body, so it is detached as
  // soon as it has been checked.
  ds_.OnRefresh = nullptr;
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 3);
  EXPECT_EQ(ds_.FieldByName("name").AsString(), "Caroline");
  // A new order on the open dataset takes effect without reopening: born runs 1990, 1985, 1970 and
  // then 0 for the null, which is ids 3, 4, 1, 2.
  ds_.SetTblOrder(" born desc 0 ");
  ds_.First();
  std::string ids;
  for (; !ds_.Eof(); ds_.Next()) ids += ds_.FieldByName("id").AsString();
  EXPECT_EQ(ids, "3412") << "a null born sorts as 0";
  ds_.Close();
}

TEST_F(SaDsTableTest, AKeyedTableLocatesOnTheServerWithFilters) {
  ds_.SetTblKeys("id");
  ds_.Open();
  struct Case {
    uint8_t kind;
    vcl::Variant value;
    const char* column;
    int found;
  };
  // Found ids follow the order by id: "%la%" is only in alan, and after a null note means the
  // first row whose note is not null, id 1.
  const Case cases[] = {
      {kSaFltEqual, vcl::Variant("Carol"), "name", 3},
      {kSaFltEqual, vcl::Variant::Null(), "born", 2},
      {kSaFltLike, vcl::Variant("%la%"), "name", 4},
      {kSaFltAfter, vcl::Variant(2), "id", 3},
      {kSaFltAtOrAfter, vcl::Variant(2), "id", 2},
      {kSaFltAfter, vcl::Variant::Null(), "note", 1},
      {kSaFltKeyEqual, vcl::Variant(4), "id", 4},
      {kSaFltEqual, vcl::Variant("nobody"), "name", 0},
  };
  for (const Case& c : cases) {
    ds_.First();
    TSaFlt filter;
    filter.AddItem(nullptr, c.kind, c.value, c.column);
    // The text is taken before the locate because ExLocate adds items of its own to the caller's
    // filter, which must come back unchanged.
    const std::string before = filter.GetText(TSaOrder(), nullptr, false);
    EXPECT_EQ(ds_.ExLocate(0, "", &filter, vcl::Variant()), c.found != 0) << c.column;
    if (c.found != 0) {
      EXPECT_EQ(ds_.FieldByName("id").AsInteger(), c.found) << c.column;
    }
    EXPECT_EQ(filter.GetText(TSaOrder(), nullptr, false), before)
        << "the locate's own items are removed again";
  }
  // Locate with the options, on the server.
  ds_.First();
  EXPECT_TRUE(ds_.Locate("name", vcl::Variant("ca"), vcl::loPartialKey));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 3);
  EXPECT_TRUE(ds_.Locate("note", vcl::Variant(""), 0));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 3);
  // Searches on from id 3, the row found just before; the next one goes back from id 4 to Alice.
  // The window search above gives the same rows for these names.
  EXPECT_TRUE(ds_.ExLocate(kSaLocForward, "name", nullptr, vcl::Variant("alan")));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 4);
  EXPECT_TRUE(ds_.ExLocate(kSaLocBackward | kSaLocAnywhere, "name", nullptr, vcl::Variant("li")));
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 1);
  ds_.Close();
}

TEST_F(SaDsTableTest, AKeyedWindowIsRepositionedByKeyValues) {
  Exec("create table n (id integer not null primary key, grp integer)");
  std::string sql;
  for (int i = 1; i <= 3000; ++i) {
    sql += "insert into n values (" + std::to_string(i) + ", " + std::to_string(i % 7) + ");";
    // 3000 is a multiple of 500, so the last batch goes out on the last pass and no statement is
    // left over.
    if (i % 500 == 0) {
      Exec(sql);
      sql.clear();
    }
  }
  ds_.SetTblNames("n");
  ds_.SetTblOrder("grp desc");
  ds_.SetTblKeys("id");
  // A small first buffer makes the walk below cross the edges of what has been fetched, where the
  // window must be positioned again from the key values.
  ds_.SetInitBufSize(10);
  ds_.Open();
  // Order: grp descending, then id. Row (grp 3, id 1501) sits among the
  // grp-3 rows 3, 10, ..., 2999.
  ASSERT_TRUE(ds_.Locate("id", vcl::Variant(1501), 0));
  EXPECT_EQ(ds_.FieldByName("grp").AsInteger(), 3);
  // Neighbours within one grp are 7 ids apart. The walk goes 40 steps back, from 1501 to 1221,
  // then 80 forward to 1781; a row lost or repeated between two chunks breaks the count at that
  // step.
  int id = 1501;
  for (int step = 0; step < 40; ++step) {  // back across several chunks
    ds_.Prior();
    id -= 7;
    ASSERT_EQ(ds_.FieldByName("id").AsInteger(), id) << step;
  }
  for (int step = 0; step < 80; ++step) {
    ds_.Next();
    id += 7;
    ASSERT_EQ(ds_.FieldByName("id").AsInteger(), id) << step;
  }
  ds_.Refresh();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), id);
  ds_.Next();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), id + 7);
  // An edit refreshes the keyed window after the post.
  ds_.Edit();
  // The row already has grp 3, so it keeps its place in the order and must still be current after
  // the post.
  ds_.FieldByName("grp").SetAsInteger(3);
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), id + 7);
  ds_.Last();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 2996);  // grp 0, the last id
  ds_.Prior();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 2989);
  ds_.First();
  EXPECT_EQ(ds_.FieldByName("id").AsInteger(), 6);  // grp 6, the first id
  ds_.Close();
}

TEST_F(SaDsTableTest, ABlobIsWrittenThroughTheStreamAndReadBack) {
  Exec("create table b (id integer not null primary key, data long binary, memo long varchar)");
  Exec("insert into b values (1, null, null)");
  ds_.SetTblNames("b");
  ds_.SetTblKeys("id");
  ds_.Open();
  vcl::TField& field = ds_.FieldByName("data");
  EXPECT_EQ(field.Size(), 65535);
  std::string bytes(100000, '\0');
  // The pattern repeats every 251 bytes, so a piece that is lost or shifted shows in the
  // comparison. It also contains zero bytes, which must not end the value early.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ds_.Edit();
  {
    // A long column's value is not held to the field's size.
    std::unique_ptr<vcl::TStream> stream = ds_.CreateBlobStream(field, vcl::bmWrite);
    EXPECT_EQ(stream->Write(bytes.data(), 100000), 100000);
    // Writing after a seek back replaces bytes in place: three bytes change and the length stays
    // 100000.
    stream->Seek(10, vcl::soBeginning);
    EXPECT_EQ(stream->Write("abc", 3), 3);
  }
  std::string expected = bytes;
  expected.replace(10, 3, "abc");
  std::string memo(70000, 'm');
  // A different last character shows that the end of the text was kept.
  memo.back() = 'z';
  {
    std::unique_ptr<vcl::TStream> stream =
        ds_.CreateBlobStream(ds_.FieldByName("memo"), vcl::bmWrite);
    EXPECT_EQ(stream->Write(memo.data(), 70000), 70000);
  }
  // Reads while the edit is still open, so the value comes from the record being edited and not
  // from the database. The buffer is larger than the value, so the count returned is the value's
  // real length.
  std::unique_ptr<vcl::TStream> reader = ds_.CreateBlobStream(field, vcl::bmRead);
  std::string back(120000, '\0');
  EXPECT_EQ(reader->Read(back.data(), 120000), 100000);
  back.resize(100000);
  EXPECT_EQ(back, expected);
  reader.reset();
  ds_.Post();
  // The types are checked as well as the lengths: the binary column must arrive as a blob and the
  // character column as text.
  EXPECT_EQ(Scalar("select length(data) || ' ' || typeof(data) from b where id = 1"), "100000 blob");
  EXPECT_EQ(Scalar("select length(memo) || ' ' || typeof(memo) from b where id = 1"), "70000 text");
  ds_.Close();
  ds_.Open();
  std::unique_ptr<vcl::TStream> stored = ds_.CreateBlobStream(ds_.FieldByName("data"), vcl::bmRead);
  std::string read(120000, '\0');
  EXPECT_EQ(stored->Read(read.data(), 120000), 100000);
  read.resize(100000);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(ds_.FieldByName("memo").AsString(), memo);
  stored.reset();
  // A write stream with nothing written leaves null, which goes back as null.
  ds_.Edit();
  ds_.CreateBlobStream(ds_.FieldByName("data"), vcl::bmWrite).reset();
  ds_.Post();
  EXPECT_EQ(Scalar("select isnull(length(data), -1) from b where id = 1"), "-1");
  // A column with a declared size keeps no more than that size: the write
  // returns what it stored.
  ds_.Close();
  Exec("create table c (id integer not null primary key, note varchar(1000))");
  Exec("insert into c values (1, null)");
  // Keys and order stay set to id from before, which works because c has that column too.
  ds_.SetTblNames("c");
  ds_.Open();
  ds_.Edit();
  {
    std::unique_ptr<vcl::TStream> stream = ds_.CreateBlobStream(ds_.FieldByName("note"), vcl::bmWrite);
    const std::string text(1500, 'n');
    EXPECT_EQ(stream->Write(text.data(), 1500), 1000);
  }
  ds_.Post();
  EXPECT_EQ(Scalar("select length(note) from c where id = 1"), "1000");
  ds_.Close();
  ds_.SetTblNames("b");
  ds_.Open();
  // Clearing a long field that holds a value writes null too.
  ds_.Edit();
  ds_.FieldByName("memo").Clear();
  EXPECT_TRUE(ds_.FieldByName("memo").IsNull());
  ds_.Post();
  EXPECT_EQ(Scalar("select isnull(length(memo), -1) from b where id = 1"), "-1");
  ds_.Close();
}

}  // namespace
}  // namespace sadata_test
