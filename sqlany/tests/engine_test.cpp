// The engine's own pieces: connection strings, the dialect rewrites and
// creating database files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <ctime>
#include <set>

#include "sqlany/engine/connect_string.h"
#include "sqlany/engine/dialect.h"
#include "sqlany/tests/sqlany_client.h"
#include "testing/Process.h"
#include "vcl/Quoting.h"

namespace sqlany {
namespace {

// The path is fixed at compile time through the GW_BIN_DIR macro. The SadbinitTest cases run this
// program as a separate process and judge it by its exit code, its output and the files it leaves.
const std::string kSadbinit = std::string(GW_BIN_DIR) + "/sadbinit";

// One string mixes upper and lower case keywords, short forms such as eng and con, and both kinds
// of quotes. Keywords such as agent, start and links have no check of their own here; they only
// have to be accepted without an error.
TEST(ConnectStringTest, KeysValuesAndQuoting) {
  ConnectParams p;
  ASSERT_EQ(ParseConnectString("UID=u1; Pwd='a;b''c' ;dbf=C:\\data\\x.db;con=cn9_5_30_120;"
                               "autostop=no;eng=srv;agent=engine;start=C:\\SA\\dbeng8.exe;"
                               "links=np,tcpip;Debug=yes",
                               &p)
                .code,
            0);
  EXPECT_EQ(p.user, "u1");
  // The quotes around 'a;b''c' are dropped, the semicolon inside them does not end the item, the
  // doubled quote becomes one, and the blank between the closing quote and the next semicolon is
  // not part of the value.
  EXPECT_EQ(p.password, "a;b'c");
  // The C++ literal holds single backslashes, and the parser turns each into a forward slash.
  EXPECT_EQ(p.database_file, "C:/data/x.db");
  EXPECT_EQ(p.connection_name, "cn9_5_30_120");
  EXPECT_EQ(p.server_name, "srv");
  EXPECT_TRUE(p.debug);
  // Double quotes follow the same doubling rule as single ones: "x""y" reads as x"y. The same p is
  // parsed into again, and only the password is looked at afterwards.
  ASSERT_EQ(ParseConnectString("pwd=\"x\"\"y\"", &p).code, 0);
  EXPECT_EQ(p.password, "x\"y");
}

// A quoted value reads back as written, whatever it holds, and never adds
// an item of its own.
TEST(ConnectStringTest, QuotedValuesReadBackAsWritten) {
  for (const std::string value : {"plain", "", "se;cret", "a\"b", "it's", " lead", "trail ",
                                  "k=v;pwd=\"x\"", "\"", ";"}) {
    // The User ID item after the quoted value is the tripwire. A value that closed its quotes too
    // early or too late would change the item count or spoil the "u" checked below.
    const std::string text = "Data Source=" + vcl::QuoteConnectValue(value) + ";User ID=u";
    std::vector<ConnectItem> items;
    ASSERT_EQ(SplitConnectString(text, &items).code, 0) << text;
    ASSERT_EQ(items.size(), 2u) << text;
    EXPECT_EQ(items[0].key, "Data Source");
    EXPECT_EQ(items[0].value, value) << text;
    EXPECT_EQ(items[1].value, "u");
  }
  // Quotes are added only where needed: a plain word comes back unchanged, while a;"b is wrapped
  // in double quotes and its inner quote doubled.
  EXPECT_EQ(vcl::QuoteConnectValue("plain"), "plain");
  EXPECT_EQ(vcl::QuoteConnectValue("a;\"b"), "\"a;\"\"b\"");
}

// Errors name the item by its place only: with an unquoted ";" in a value
// the value's tail is read as an item, and none of it may show in the
// text. The values below are what the writer of each text meant.
TEST(ConnectStringTest, ErrorsNameItemsByPlaceAndShowNoValue) {
  // Places count from 1 and skip blank items: in "  ;  ; pwd=Wx2;;  junkQ  " the password is item
  // 1 and junkQ is item 2. The error field is a fragment to be found in the message, not the whole
  // text.
  struct Case {
    std::string text;
    std::vector<std::string> values;
    std::string error;
  } cases[] = {
      {"uid=dba;pwd=se;cret;dbf=/x.db", {"se;cret", "/x.db"}, "no keyword in item 3"},
      {"uid=dba;pwd=Zq;Vw=9;dbf=a.db", {"Zq;Vw=9", "a.db"}, "unknown keyword in item 3"},
      {"uid=a;colour=Rj5t", {"Rj5t"}, "unknown keyword in item 2"},
      {"uid=Bq4;=Hy8w;pwd=x", {"Bq4", "Hy8w"}, "no keyword in item 2"},
      {"  ;  ; pwd=Wx2;;  junkQ  ", {"Wx2;;  junkQ"}, "no keyword in item 2"},
      {"uid=u;pwd='Kx;Jq7", {"Kx;Jq7"}, "unterminated quoted value in item 2"},
      {"pwd='Mv9'Qz7k;uid=a", {"Mv9'Qz7k"}, "text after the quoted value in item 1"},
      {"uid=Bq4;pwd=\"P;k=v\"\"w;dbf=x", {"P;k=v\"w;dbf=x"}, "unterminated quoted value in item 2"},
      {"uid=a;pwd=" + std::string(5000, 'x'), {std::string(5000, 'x')}, "longer than 4096"},
  };
  for (const Case& c : cases) {
    ConnectParams p;
    Status s = ParseConnectString(c.text, &p);
    // The cut to 40 characters keeps the 5000-character case from flooding a failure report.
    EXPECT_EQ(s.code, sqlcode::kParseError) << c.text.substr(0, 40);
    EXPECT_NE(s.text.find(c.error), std::string::npos) << s.text;
    for (const std::string& value : c.values) {
      // Each run of three neighbouring characters is searched for, so a partly shown value is
      // caught too: Hy8w is tried as Hy8 and y8w. Writing i + 3 <= size() instead of subtracting
      // from the unsigned size keeps values shorter than three from wrapping round; they simply
      // get no check.
      for (size_t i = 0; i + 3 <= value.size(); ++i)
        EXPECT_EQ(s.text.find(value.substr(i, 3)), std::string::npos)
            << "'" << value.substr(i, 3) << "' of a value in: " << s.text;
    }
  }
}

// Fixed answers in place of a database, chosen so that the rewrites can tell names apart.
// dorvik.cc_payment loses its prefix because dorvik is an owner, owner2.booking because booking is
// a table, and b.a keeps its prefix because b is neither.
class FakeNames : public NameContext {
 public:
  // The one variable shares its name with columns in the cases below. It becomes a parameter where
  // it stands for a value, but stays a name in an insert column list, after "t." and in a column
  // definition.
  bool IsVariable(const std::string& n) const override { return n == "sync_id_lo"; }
  // The name is ignored, so this text is what the item type test expects for a variable in a
  // select list.
  std::string VariableType(const std::string&) const override { return "unsigned int"; }
  bool IsOwner(const std::string& n) const override { return n == "dorvik" || n == "sys"; }
  bool IsTable(const std::string& n) const override { return n == "booking"; }
};

// The translation of the one command in sql; the error text when it fails.
std::string Translated(const std::string& sql) {
  FakeNames names;
  std::vector<Command> commands = ParseBatch(sql);
  // The angle-bracket text matches no expected translation, so a wrong split shows up as a
  // readable mismatch, and commands[0] is never reached on an empty list.
  if (commands.size() != 1) return "<" + std::to_string(commands.size()) + " commands>";
  TranslatedSql out;
  Status s = Translate(commands[0], names, &out);
  // Code and text are joined so that error cases fit the same in/out tables as translations, for
  // example "-131 Syntax error near '.5'".
  return s.ok() ? out.sql : std::to_string(s.code) + " " + s.text;
}

TEST(DialectTest, Rewrites) {
  // The output is compared character by character, blanks included: removing "top 5 start at 3"
  // leaves two blanks after select. START AT counts from 1 and OFFSET from 0, so 3 becomes 2. A
  // number turns into quoted text by its significant digits, not its length: 123456789012345.6 is
  // quoted, while 0.10000000000000000000 and the largest 64-bit integer stay as they are.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"select a from dorvik.cc_payment where id = ?", "select a from cc_payment where id = ?1"},
      {"select x.a from owner2.booking x", "select x.a from booking x"},
      {"select b.a from b", "select b.a from b"},
      {"select @@identity", "select last_insert_rowid()"},
      {"select cast( @@identity as char( 33 ) )", "select cast( last_insert_rowid() as char( 33 ) )"},
      {"insert into t (sync_id_lo) values (sync_id_lo)", "insert into t (sync_id_lo) values (?1)"},
      {"select t.sync_id_lo, sync_id_lo as x from t", "select t.sync_id_lo, ?1 as x from t"},
      {"SET sUniBuf = :rcPiece", "SET sUniBuf = ?1"},
      {"select top 5 start at 3 a from t", "select  a from t LIMIT 5 OFFSET 2"},
      {"select now(*), current timestamp", "select now(), (getdate())"},
      {"create table t (id int default autoincrement primary key)",
       "create table t (id integer  primary key)"},
      {"create table t (sync_id_lo int)", "create table t (sync_id_lo integer)"},
      {"truncate table dorvik.t", "DELETE FROM t"},
      {"select 'dorvik.x', \"a\" from sys.sysinfo", "select 'dorvik.x', \"a\" from sysinfo"},
      // Decimal columns are declared to keep their digits; numbers that a
      // double would not hold go as text.
      {"create table t (a decimal(10,2) not null, b numeric, c money default 0,"
       " d decimal text(5,1) collate sa_decimal, g numeric as (a * 2), n decimal)",
       "create table t (a decimal text(10,2) COLLATE sa_decimal not null, b numeric text COLLATE"
       " sa_decimal, c money text COLLATE sa_decimal default 0, d decimal text(5,1) collate"
       " sa_decimal, g numeric as (a * 2), n decimal text COLLATE sa_decimal)"},
      {"alter table t add column x dec(5, 2)", "alter table t add column x dec text(5, 2) COLLATE sa_decimal"},
      {"select 1.5, 123456789012345.6, -1234567890123456789012.345, x - 12345678901234567890",
       "select 1.5, '123456789012345.6', '-1234567890123456789012.345', x - '12345678901234567890'"},
      {"select 9223372036854775807, 0.10000000000000000000, 1e300",
       "select 9223372036854775807, 0.10000000000000000000, 1e300"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translated(c.in), c.out) << c.in;
}

// TOP and START AT take whole numbers within the 64-bit range; anything
// else is an SQL error of the statement.
TEST(DialectTest, RowCountsOfTopAndStartAt) {
  // The offset is the start less one, so the largest 64-bit start still fits, while a start of 0
  // gives offset 0 and not -1. A whole number one above the maximum is out of range (-158);
  // fractions, exponents and hex are syntax errors (-131).
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"select top 9223372036854775807 start at 9223372036854775807 a from t",
       "select  a from t LIMIT 9223372036854775807 OFFSET 9223372036854775806"},
      {"select top 007 start at 0 a from t", "select  a from t LIMIT 7 OFFSET 0"},
      {"SELECT TOP 1 START AT 99999999999999999999 * FROM t",
       "-158 Value 99999999999999999999 out of range for destination"},
      {"SELECT TOP 1 START AT 9223372036854775808 * FROM t",
       "-158 Value 9223372036854775808 out of range for destination"},
      {"SELECT TOP 99999999999999999999 * FROM t",
       "-158 Value 99999999999999999999 out of range for destination"},
      {"SELECT TOP 1 START AT .5 * FROM t", "-131 Syntax error near '.5'"},
      {"SELECT TOP 1.5 * FROM t", "-131 Syntax error near '1.5'"},
      {"SELECT TOP 1e3 * FROM t", "-131 Syntax error near '1e3'"},
      {"SELECT TOP 0x10 * FROM t", "-131 Syntax error near '0x10'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translated(c.in), c.out) << c.in;
}

// Splitting and translating take time in proportion to the text. The
// bound is CPU time (other processes do not count): about eight times the
// linear cost of the largest text in a sanitizer build (about a second for
// the 800 KB trigger), and well below the cost of looking back over the
// command at each BEGIN, CASE or TOP (over half a minute for it).
TEST(DialectTest, LongTextsTakeLinearTime) {
  std::string cases;  // 100 KB: one SELECT with 2,500 CASE
  for (int i = 0; i < 2500; ++i) cases += ", case when a = " + std::to_string(i) + " then 1 end";
  // Each update holds a CASE whose "end;" looks like the end of the trigger. The splitter has to
  // pair every END with its opener, and the trailing "select 1" shows that it finds the right one.
  std::string trigger = "create trigger tr after insert on t begin ";
  for (int i = 0; i < 20000; ++i) trigger += "update t set c = case when 1 then 2 end; ";
  trigger += "end; select 1";
  std::string tops = "select 1";
  for (int i = 0; i < 5000; ++i) tops += " + (select top 1 a from t)";

  FakeNames names;
  for (const std::string& sql : {"select 0" + cases + " from t", trigger, tops}) {
    // The clock covers both splitting the whole text and translating its first command, which is
    // the long one in all three texts.
    std::clock_t start = std::clock();
    std::vector<Command> commands = ParseBatch(sql);
    TranslatedSql out;
    ASSERT_TRUE(Translate(commands[0], names, &out).ok());
    double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(commands.size(), sql == trigger ? 2u : 1u) << "a trigger is one command";
    EXPECT_LT(seconds, 8.0) << sql.size() << " bytes";
  }
}

// A semicolon inside quotes or inside the trigger body does not split, and the lone one at the end
// adds no command. "begin transaction" opens no block, and "rollback to savepoint" is passed on as
// plain SQL, unlike a bare rollback.
TEST(DialectTest, SplitsBatchesAndKnowsItsCommands) {
  std::vector<Command> commands = ParseBatch(
      "create variable v varchar(10); set v = 'a;b'; select ?, ? from t where c = ';';"
      "create trigger tr after insert on t begin update t set c = 1; end;"
      " message 'm' to client; begin transaction; rollback; rollback to savepoint s;"
      " set option public.row_counts = 'on'; ;");
  std::vector<CommandKind> kinds;
  for (const Command& c : commands) kinds.push_back(c.kind);
  EXPECT_EQ(kinds, (std::vector<CommandKind>{
                       CommandKind::kCreateVariable, CommandKind::kSetVariable, CommandKind::kSql,
                       CommandKind::kDdl, CommandKind::kMessage, CommandKind::kBeginTransaction,
                       CommandKind::kRollback, CommandKind::kSql, CommandKind::kSetOption}));
  // The index counts from 0 over the parameters of the whole batch; no command before this select
  // has any.
  EXPECT_EQ(commands[2].first_param, 0);
  EXPECT_EQ(commands[2].param_count, 2);
  EXPECT_EQ(CountParams(commands), 2);
}

TEST(DialectTest, SelectItemTypesComeFromCastsAndVariables) {
  FakeNames names;
  auto types = [&](const char* sql) {
    TranslatedSql out;
    // EXPECT is used because ASSERT returns without a value, which a lambda that returns a list
    // cannot do.
    EXPECT_TRUE(Translate(ParseBatch(sql)[0], names, &out).ok());
    return out.item_types;
  };
  // The cast type is rebuilt from its tokens with a blank after each, hence the trailing one. An
  // expression with neither a cast nor a variable gets an empty string, which keeps the list in
  // step with the select items.
  EXPECT_EQ(types("select cast( x as char( 33 ) ), sync_id_lo, a + 1 from t"),
            (std::vector<std::string>{"char ( 33 ) ", "unsigned int", ""}));
  // The text alone does not tell how many columns a star stands for, so the list is empty rather
  // than holding one blank entry.
  EXPECT_TRUE(types("select * from t").empty());
}

TEST(DatabaseFileTest, CreateRefusesAnExistingFile) {
  testing_gw::TempDir dir;
  std::string path = sqlany_test::MakeSaDatabase(dir, "a.db");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  testing_gw::WriteFile(dir.File("other"), "keep me");
  Status s = CreateDatabase(dir.File("other"), "dba", "x", DatabaseOptions());
  EXPECT_LT(s.code, 0);
  // The untouched content shows that the refusal comes before anything is truncated or written.
  EXPECT_EQ(testing_gw::ReadFile(dir.File("other")), "keep me");
}

// A damaged file may hold a user row without a name; it names no owner
// and must not bring the connection down.
TEST(DatabaseFileTest, AUserRowWithoutANameIsPassedOver) {
  testing_gw::TempDir dir;
  std::string path = sqlany_test::MakeSaDatabase(dir, "a.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The row goes in through SQLite directly, bypassing the engine. EXPECT lets the test go on to
  // sqlite3_close if the insert fails.
  EXPECT_EQ(sqlite3_exec(db, "INSERT INTO sa_users VALUES (NULL, NULL, NULL, 1, 0)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  sqlany_test::Client client;
  ASSERT_TRUE(client.Connect(sqlany_test::SaLogin(path))) << client.Message();
  EXPECT_EQ(client.Exec("create table dba.t (a int)"), 0) << client.Message();
}

TEST(SadbinitTest, TakesThePasswordFromTheEnvironmentOnly) {
  testing_gw::TempDir dir;
  std::string file = dir.File("tool.db");
  {
    // A variable that is set but empty counts as no password: the tool exits with 1 and names the
    // variable. The inner block ends this setting before the next run.
    testing_gw::ScopedEnv env("SADB_PASSWORD", "");
    auto r = testing_gw::RunProcess({kSadbinit, file, "admin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("SADB_PASSWORD"), std::string::npos);
  }
  testing_gw::ScopedEnv env("MY_DB_PW", "tool-secret");
  auto r = testing_gw::RunProcess({kSadbinit, "--password-env", "MY_DB_PW", file, "admin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  sqlany_test::Client client;
  // Logging in with the value of MY_DB_PW proves that the tool took the password from the variable
  // named on the command line.
  EXPECT_TRUE(client.Connect("uid=admin;pwd=tool-secret;dbf=" + file)) << client.Message();
  // The same command again must fail because the file now exists. That is exit code 1, a failed
  // run, as opposed to 2 for a wrong command line.
  r = testing_gw::RunProcess({kSadbinit, "--password-env", "MY_DB_PW", file, "admin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("File exists"), std::string::npos) << r.err;
}

// Anything starting with "-" is an option, never a file or user name; a
// wrong command line changes nothing and exits 2, --help exits 0.
TEST(SadbinitTest, CommandLineMistakesAndHelp) {
  testing_gw::TempDir dir;
  // With a password in place, a missing one cannot be the cause of the failures below.
  testing_gw::ScopedEnv env("SADB_PASSWORD", "tool-secret");
  const std::string file = dir.File("a.db");
  const std::vector<std::string> mistakes[] = {
      {"-", "admin"}, {"-new.db", "admin"}, {file, "-u"}, {file, "--"}, {"", "admin"},
      {file},         {file, "admin", "x"}, {"--password-env"},
  };
  for (const std::vector<std::string>& args : mistakes) {
    std::vector<std::string> argv{kSadbinit};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing_gw::RunProcess(argv);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    // rfind with position 0 can match only at the start, so this checks that the usage text comes
    // first on the error stream. Help prints it on standard output instead and leaves the error
    // stream empty.
    EXPECT_EQ(r.err.rfind("usage: sadbinit", 0), 0u) << r.err;
  }
  // Several of the mistakes name this file in the right place, so its absence shows that the
  // arguments are checked before anything is created.
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  EXPECT_NE(::access("-", F_OK), 0) << "no file named '-' beside the test";
  EXPECT_NE(::access("-new.db", F_OK), 0);

  auto help = testing_gw::RunProcess({kSadbinit, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: sadbinit", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("exit codes"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace sqlany
