// One synchronisation run against the physical limit. A process of three
// tasks, driven in-process by a host of its own, on a copy of a database of
// N job rows (the bench table of bench_rows.h):
//   "sql"          the job rows as the section "jobs" of the output
//   "web"          posts it to a site on 127.0.0.1, which answers with the
//                  section "answers": N rows of id, name1, amount, qty
//   "section_sql"  one UPDATE per answer row, in the process's transaction
// against the same N UPDATEs in one plain sqlite3 transaction on another
// copy of the same database: prepared once with bound values (the limit),
// and as the very SQL texts the run executes. Each round runs the sides in
// turn; the medians and their ratios are printed. After the rounds: the
// peak resident set of a run, measured in a process of its own against the
// site of this one, beside the bytes of the two sections.
//
//   websync_bench [--rows=N] [--rounds=R] [--memory=0]
//
// bench/run.sh builds it (Release) and runs it: BENCH=websync_bench bash bench/run.sh
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_rows.h"
#include "bench/data_module.h"
#include "bench/peak_memory.h"
#include "bench/timing.h"
#include "bench/plain_side.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/GwOpt.h"
#include "net/Base64.h"
#include "platform/message_window.h"
#include "sadata/dBase.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "vcl/Format.h"
#include "websyncsvc/SyncConfig.h"
#include "websyncsvc/SyncHost.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/tests/support/TestSyncHost.h"

namespace {

using bench::Fail;
using bench::Median;
using bench::NowMs;
using bench::Timed;

struct Options {
  int64_t rows = 100000;
  int rounds = 3;
  bool memory = true;
  // Child mode: one run against the site at `site`, on a copy of `file`,
  // printing its memory.
  std::string site;
  std::string file;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* flag) { return bench::FlagValue(argv[i], flag); };
    if (const char* v = value("--rows="))
      o.rows = std::atoll(v);
    else if (const char* v = value("--rounds="))
      o.rounds = std::max(1, std::atoi(v));
    else if (const char* v = value("--memory="))
      o.memory = std::atoi(v) != 0;
    else if (const char* v = value("--probe-site="))
      o.site = v;
    else if (const char* v = value("--probe-file="))
      o.file = v;
    else
      Fail("unknown argument " + a);
  }
  return o;
}

// The values row `id` gets from the site: those an update of round 1
// writes (bench_rows.h).
struct AnswerRow {
  std::string id, name1, amount, qty;
};
AnswerRow Answer(const bench::RowSource& source, int64_t id) {
  const bench::RowValues row = source.Row(id, 1);
  return {std::to_string(id), *row.names[0], vcl::Format("%.2f", {row.amount->value}),
          std::to_string(row.qty)};
}

// The site's answer: the section "answers" with every row, values base64.
std::string AnswerSection(int64_t rows) {
  const bench::RowSource source;
  std::string text = "#Section - answers\r\nid,name1,amount,qty\r\n";
  for (int64_t id = 1; id <= rows; ++id) {
    const AnswerRow row = Answer(source, id);
    net::Base64EncodeAppend(row.id, text);
    for (const std::string* value : {&row.name1, &row.amount, &row.qty}) {
      text += ',';
      net::Base64EncodeAppend(*value, text);
    }
    text += "\r\n";
  }
  return text + "\r\n";
}

constexpr char kUpdate[] = "update bench set name1 = #name1#, amount = #amount#, qty = #qty# where id = #id#";

// The UPDATE the section task makes of a row: each value in single quotes.
std::string UpdateText(const AnswerRow& row) {
  return vcl::Format("update bench set name1 = '%s', amount = '%s', qty = '%s' where id = '%s'",
                     {row.name1, row.amount, row.qty, row.id});
}

// The configuration of the process: the three tasks.
TSyncProcConfig ProcessConfig() {
  auto task = [](const std::string& type, const std::string& more) {
    return "<task><type>" + type + "</type><name>" + type + "</name>" + more + "</task>";
  };
  const std::string xml =
      "<sync><processes><process><name>bench</name><tasks>" +
      task("sql", std::string("<section>jobs</section><query>select ") + bench::kColumns +
                      " from bench</query>") +
      task("web", "<params><user>bench</user></params>") +
      task("section_sql", std::string("<section>answers</section><query>") + kUpdate + "</query>") +
      "</tasks></process></processes></sync>";
  return ParseSyncConfig(xml).at(0);
}

// A copy of the database file at `from`, for one round of one side.
std::string CopyOf(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// The first connect of the bridge to a file made with plain SQLite declares
// its decimal columns exactly, rewriting every amount: once in the life of
// a database. Done here on the base, so that no run pays it on its copy, as
// no run of the service does on its database.
void DeclareColumnsOnce(const std::string& file) {
  TGwOpt options;
  options.DbUser = bench::kBenchUser;
  GwOptions = &options;
  TdmBase dm;
  bench::ConnectDataModule(dm, file, bench::ClientFolder());
  dm.CloseDb();
  GwOptions = nullptr;
}

// One synchronisation run on `file` against the site at `site`; ends the
// program when the process fails.
void SyncRun(const std::string& file, const std::string& site) {
  TGwOpt options;
  options.DbUser = bench::kBenchUser;
  options.DbTransactions = true;  // the run is one transaction, as the plain side
  options.Website = site;
  GwOptions = &options;
  TdmBase dm;
  bench::ConnectDataModule(dm, file, bench::ClientFolder());
  bool done = false;
  {
    // The tests' host runs the queued steps from this thread's message
    // loop, as the engine does; the loop ends when the process is done.
    websyncsvc_test::TestSyncHost host(dm);
    TSyncProcBase process(host, ProcessConfig());
    process.OnDone = [&done](TSyncProcBase&) {
      done = true;
      plat::PostQuitMessage(0);
    };
    process.StartProcess();
    host.RunMessageLoop();
    if (!done || !process.Result()) Fail("the synchronisation run failed");
  }
  dm.CloseDb();
  GwOptions = nullptr;
}

// Owns a plain connection to a database file.
class PlainDb {
 public:
  explicit PlainDb(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      Fail("open " + file);
  }
  ~PlainDb() { sqlite3_close_v2(fDb); }
  PlainDb(const PlainDb&) = delete;
  PlainDb& operator=(const PlainDb&) = delete;
  sqlite3* get() const { return fDb; }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      Fail(sql + ": " + (error ? error : "?"));
  }

 private:
  sqlite3* fDb = nullptr;
};

// The UPDATEs prepared once, values bound, in one transaction.
void PlainPrepared(const std::string& file, const std::vector<AnswerRow>& rows) {
  PlainDb db(file);
  db.Exec("BEGIN IMMEDIATE");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.get(), "update bench set name1 = ?1, amount = ?2, qty = ?3 where id = ?4", -1, &st,
                         nullptr) != SQLITE_OK)
    Fail("prepare");
  for (const AnswerRow& row : rows) {
    int index = 1;
    for (const std::string* value : {&row.name1, &row.amount, &row.qty, &row.id})
      sqlite3_bind_text(st, index++, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) Fail(std::string("update: ") + sqlite3_errmsg(db.get()));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  db.Exec("COMMIT");
}

// The very SQL texts of the run, each prepared and run, in one transaction.
void PlainTexts(const std::string& file, const std::vector<std::string>& texts) {
  PlainDb db(file);
  db.Exec("BEGIN IMMEDIATE");
  for (const std::string& text : texts) db.Exec(text);
  db.Exec("COMMIT");
}

// What the run left: the answer's values in every row.
void CheckUpdated(const std::string& file, const std::vector<AnswerRow>& rows) {
  PlainDb db(file);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.get(), "select count(*) from bench where name1 = ?1 and qty = ?2 and id = ?3", -1, &st,
                     nullptr);
  for (size_t i : {size_t{0}, rows.size() / 2, rows.size() - 1}) {
    const AnswerRow& row = rows[i];
    sqlite3_bind_text(st, 1, row.name1.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, std::atoll(row.qty.c_str()));
    sqlite3_bind_int64(st, 3, std::atoll(row.id.c_str()));
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1) Fail(file + ": row " + row.id + " not updated");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// The steps of a run, told apart by the first log line of each: the time
// each line was logged, in the order of kSteps.
struct Step {
  const char* name;
  const char* line;  // a text the step's first line holds
};
constexpr Step kSteps[] = {
    {"sql (select, section written)", "Executing select"},
    {"web (post and answer)", "Sending data"},
    {"answer read, section opened", "Response received"},
    {"section_sql (UPDATE per row)", "executing for every record"},
    {"end (messages, commit)", "processing messages from DB"},
    {"", "Process \"bench\" done"},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];
double g_step_at[kStepCount];
// In the memory probe: the resident set and its peak so far as each step
// ends, printed as "step I RSS PEAK" (kB).
bool g_print_step_memory = false;

void NoteStep(const std::string& line, const std::string&) {
  for (size_t i = 0; i < kStepCount; ++i) {
    if (line.find(kSteps[i].line) == std::string::npos) continue;
    g_step_at[i] = NowMs();
    if (g_print_step_memory && i > 0) std::printf("step %zu %ld %ld\n", i - 1, bench::ResidentKb(), bench::PeakKb());
  }
}

// A log file as the service keeps one; its listeners see only lines that
// are written.
void OpenLog(const testing_gw::TempDir& dir) {
  SetLogFileName(dir.File("bench.log"));
  if (!OpenLogFile()) Fail("the log file");
  AddLogProc(NoteStep);
}

// The memory of each step from what the probe printed: the resident set at
// its end, and the peak so far, above the resident set before the run.
void PrintStepMemory(const bench::MemoryUse& use) {
  std::istringstream out(use.output);
  std::string word;
  size_t step = 0;
  long rss = 0, peak = 0;
  while (out >> word)
    if (word == "step" && out >> step >> rss >> peak && step + 1 < kStepCount)
      std::printf("  after step %-34s resident +%6.1f MB, peak so far +%6.1f MB\n", kSteps[step].name,
                  static_cast<double>(rss - use.before_kb) / 1024, static_cast<double>(peak - use.before_kb) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  if (!o.site.empty()) {
    testing_gw::TempDir dir;
    const std::string file = CopyOf(o.file, dir.File("probe.db"));
    OpenLog(dir);
    g_print_step_memory = true;
    bench::ProbeThisProcess([&] { SyncRun(file, o.site); });
    return 0;
  }

  testing_gw::TempDir dir;
  const std::string base = dir.File("base.db");
  bench::CreateBenchDatabase(base, o.rows);
  PlainDb(base).Exec("create table sync_log_data (mask varchar(10), msg varchar(200))");
  DeclareColumnsOnce(base);

  const bench::RowSource source;
  std::vector<AnswerRow> rows;
  std::vector<std::string> texts;
  for (int64_t id = 1; id <= o.rows; ++id) {
    rows.push_back(Answer(source, id));
    texts.push_back(UpdateText(rows.back()));
  }
  const std::string answer = AnswerSection(o.rows);
  testing_gw::HttpTestServerOptions site_options;
  site_options.record_requests = false;  // the site of a run, not a test's witness
  site_options.max_request_body = size_t{1} << 30;  // 1,000,000 rows post about 300 MB
  testing_gw::HttpTestServer site(site_options);
  std::atomic<size_t> sent_bytes{0};  // set on the site's thread
  // The site has its answer ready before each run and hands it over: its
  // copy is made outside the timed run (a connection's thread starts after
  // it is made).
  std::string ready_answer;
  site.SetScript([&ready_answer, &sent_bytes](const testing_gw::HttpTestRequest& request) {
    sent_bytes = std::stoull(request.Header("Content-Length"));  // the body is not kept
    return testing_gw::HttpTestReply::Answer(200, std::move(ready_answer));
  });

  std::printf("%lld job rows, answer section %zu bytes\n", static_cast<long long>(o.rows), answer.size());
  OpenLog(dir);
  std::vector<double> sync_ms, prepared_ms, texts_ms;
  std::vector<std::vector<double>> step_ms(kStepCount - 1);
  for (int round = 0; round < o.rounds; ++round) {
    const std::string sync_file = CopyOf(base, dir.File("sync.db"));
    ready_answer = answer;
    sync_ms.push_back(Timed([&] { SyncRun(sync_file, site.Url("/")); }));
    for (size_t i = 0; i + 1 < kStepCount; ++i) step_ms[i].push_back(g_step_at[i + 1] - g_step_at[i]);
    CheckUpdated(sync_file, rows);
    const std::string prepared_file = CopyOf(base, dir.File("prepared.db"));
    prepared_ms.push_back(Timed([&] { PlainPrepared(prepared_file, rows); }));
    CheckUpdated(prepared_file, rows);
    const std::string texts_file = CopyOf(base, dir.File("texts.db"));
    texts_ms.push_back(Timed([&] { PlainTexts(texts_file, texts); }));
    CheckUpdated(texts_file, rows);
    std::printf("round %d: run %.0f ms, plain prepared %.0f ms, plain texts %.0f ms\n", round + 1,
                sync_ms.back(), prepared_ms.back(), texts_ms.back());
    std::fflush(stdout);
  }
  const double sync = Median(sync_ms), prepared = Median(prepared_ms), plain_texts = Median(texts_ms);
  std::printf(
      "\nmedian of %d rounds: run %.0f ms; plain transaction, prepared: %.0f ms (ratio %.2f); "
      "plain transaction, the run's SQL texts: %.0f ms (ratio %.2f)\n",
      o.rounds, sync, prepared, sync / prepared, plain_texts, sync / plain_texts);
  for (size_t i = 0; i + 1 < kStepCount; ++i)
    std::printf("  step %-32s %6.0f ms\n", kSteps[i].name, Median(step_ms[i]));

  if (o.memory) {
    ready_answer = answer;
    const bench::MemoryUse use =
        bench::ProbeInChild({"--probe-site=" + site.Url("/"), "--probe-file=" + base});
    const double grown = static_cast<double>(use.peak_kb - use.before_kb) * 1024;
    std::printf(
        "run memory: resident %ld kB before, peak %ld kB (%.1f MB grown); request body %zu bytes, "
        "answer section %zu bytes: peak growth %.2fx the request, %.2fx both\n",
        use.before_kb, use.peak_kb, grown / 1e6, sent_bytes.load(), answer.size(),
        grown / static_cast<double>(sent_bytes), grown / static_cast<double>(sent_bytes + answer.size()));
    PrintStepMemory(use);
  }
  return 0;
}
