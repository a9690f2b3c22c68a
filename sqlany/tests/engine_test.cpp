// The engine's own pieces: connection strings, the dialect rewrites and
// creating database files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "sqlany/connect_string.h"
#include "sqlany/dialect.h"
#include "sqlany/tests/sqlany_client.h"
#include "testing/Process.h"

namespace sqlany {
namespace {

TEST(ConnectStringTest, KeysValuesAndQuoting) {
  ConnectParams p;
  ASSERT_EQ(ParseConnectString("UID=u1; Pwd='a;b''c' ;dbf=C:\\data\\x.db;con=cn9_5_30_120;"
                               "autostop=no;eng=srv;agent=engine;start=C:\\SA\\dbeng8.exe;"
                               "links=np,tcpip;Debug=yes",
                               &p)
                .code,
            0);
  EXPECT_EQ(p.user, "u1");
  EXPECT_EQ(p.password, "a;b'c");
  EXPECT_EQ(p.database_file, "C:/data/x.db");
  EXPECT_EQ(p.connection_name, "cn9_5_30_120");
  EXPECT_EQ(p.server_name, "srv");
  EXPECT_TRUE(p.debug);
  ASSERT_EQ(ParseConnectString("pwd=\"x\"\"y\"", &p).code, 0);
  EXPECT_EQ(p.password, "x\"y");
}

TEST(ConnectStringTest, RejectsWhatItCannotRead) {
  struct Case {
    std::string text;
    std::string mentions;
  } cases[] = {
      {"uid=a;colour=red", "'colour'"},
      {"uid=a;justaword", "'justaword'"},
      {"uid=a;pwd='open", "unterminated"},
      {"uid=a;=x", "'='"},
      {"uid=a;pwd=" + std::string(5000, 'x'), "longer than 4096"},
  };
  for (const Case& c : cases) {
    ConnectParams p;
    Status s = ParseConnectString(c.text, &p);
    EXPECT_EQ(s.code, sqlcode::kParseError) << c.text.substr(0, 40);
    EXPECT_NE(s.text.find(c.mentions), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("xxxx"), std::string::npos) << "values never appear in errors";
  }
}

class FakeNames : public NameContext {
 public:
  bool IsVariable(const std::string& n) const override { return n == "sync_id_lo"; }
  std::string VariableType(const std::string&) const override { return "unsigned int"; }
  bool IsOwner(const std::string& n) const override { return n == "dorvik" || n == "sys"; }
  bool IsTable(const std::string& n) const override { return n == "booking"; }
};

TEST(DialectTest, Rewrites) {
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
  };
  FakeNames names;
  for (const Case& c : cases) {
    std::vector<Command> commands = ParseBatch(c.in);
    ASSERT_EQ(commands.size(), 1u) << c.in;
    EXPECT_EQ(Translate(commands[0], names).sql, c.out) << c.in;
  }
}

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
  EXPECT_EQ(commands[2].first_param, 0);
  EXPECT_EQ(commands[2].param_count, 2);
  EXPECT_EQ(CountParams(commands), 2);
}

TEST(DialectTest, SelectItemTypesComeFromCastsAndVariables) {
  FakeNames names;
  auto types = [&](const char* sql) { return Translate(ParseBatch(sql)[0], names).item_types; };
  EXPECT_EQ(types("select cast( x as char( 33 ) ), sync_id_lo, a + 1 from t"),
            (std::vector<std::string>{"char ( 33 ) ", "unsigned int", ""}));
  EXPECT_TRUE(types("select * from t").empty());
}

TEST(DatabaseFileTest, CreateRefusesAnExistingFile) {
  testing_gw::TempDir dir;
  std::string path = sqlany_test::MakeSaDatabase(dir, "a.db");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  testing_gw::WriteFile(dir.File("other"), "keep me");
  Status s = CreateDatabase(dir.File("other"), "dba", "x", DatabaseOptions());
  EXPECT_LT(s.code, 0);
  EXPECT_EQ(testing_gw::ReadFile(dir.File("other")), "keep me");
}

TEST(SadbinitTest, TakesThePasswordFromTheEnvironmentOnly) {
  testing_gw::TempDir dir;
  std::string file = dir.File("tool.db");
  {
    testing_gw::ScopedEnv env("SADB_PASSWORD", "");
    auto r = testing_gw::RunProcess({SADBINIT_PATH, file, "admin"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("SADB_PASSWORD"), std::string::npos);
  }
  testing_gw::ScopedEnv env("MY_DB_PW", "tool-secret");
  auto r = testing_gw::RunProcess({SADBINIT_PATH, "--password-env", "MY_DB_PW", file, "admin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  sqlany_test::Client client;
  EXPECT_TRUE(client.Connect("uid=admin;pwd=tool-secret;dbf=" + file)) << client.Message();
  r = testing_gw::RunProcess({SADBINIT_PATH, "--password-env", "MY_DB_PW", file, "admin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("File exists"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sqlany
