// The import of one available-jobs answer against the physical limit: N
// partner jobs (two passengers and two vias each) read by the gateway's
// own request from an answer of the partner, mapped by the example job
// mapping, versioned, inserted job by job (each in a savepoint) and
// confirmed to a partner on 127.0.0.1 in one transaction, against the very
// INSERTs it ran in one plain sqlite3 transaction on another copy of the
// same database. Each round runs the two in turn; the medians and their
// ratio are printed. After the rounds: the peak resident set of one import,
// measured in a process of its own, against the bytes of the answer.
//
//   bookfeed_bench [--jobs=N] [--rounds=R] [--memory=0] [--log-on-disk=1]
//
// The service writes its log through to the disk line by line, four lines
// and more per job; by default the log file lies on tmpfs, where that costs
// nothing, so the ratio is that of the import's own work. --log-on-disk=1
// puts it in the temporary folder, as the service keeps it.
//
// bench/run.sh builds it (Release) and runs it: BENCH=bookfeed_bench bash bench/run.sh
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/timing.h"
#include "bench/workloads.h"
#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/EmailSender.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/rAvailJobs.h"
#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/kivUtils.h"
#include "platform/com/com_init.h"
#include "platform/process_args.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "sqlany/engine/database_file.h"
#include "testing/KestoPartner.h"
#include "testing/Process.h"
#include "testing/SharedMemoryRoot.h"
#include "testing/TempDir.h"

namespace {

using bench::Fail;
using bench::Median;
using bench::NowMs;
using bench::Timed;

constexpr char kUser[] = "dba";
constexpr char kPassword[] = "bench-password";

struct Options {
  int jobs = 10000;
  int rounds = 3;
  bool memory = true;
  // The log file in the temporary folder, on the disk; otherwise on tmpfs,
  // where writing through costs nothing.
  bool log_on_disk = false;
  // Child mode: one import of the answer of `jobs` jobs on a copy of
  // `file`, confirmed to the partner at `partner`, printing its memory.
  std::string partner;
  std::string file;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* flag) { return bench::FlagValue(argv[i], flag); };
    if (const char* v = value("--jobs="))
      o.jobs = std::max(1, std::atoi(v));
    else if (const char* v = value("--rounds="))
      o.rounds = std::max(1, std::atoi(v));
    else if (const char* v = value("--memory="))
      o.memory = std::atoi(v) != 0;
    else if (const char* v = value("--log-on-disk="))
      o.log_on_disk = std::atoi(v) != 0;
    else if (const char* v = value("--probe-partner="))
      o.partner = v;
    else if (const char* v = value("--probe-file="))
      o.file = v;
    else
      Fail("unknown argument " + a);
  }
  return o;
}

std::string BinFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// The answer of the partner with `count` jobs of every element the example
// mapping reads.
std::string Answer(int count) {
  std::vector<testing_gw::KestoJob> jobs;
  jobs.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    testing_gw::KestoJob job;
    job.fields = {{"JobID", "K-" + n},          {"Action", "A"},
                  {"Passenger", "Passenger " + n}, {"Mobile", "07700 9" + n},
                  {"Notes", "Meet at the O'Neil desk, job " + n},
                  {"PickupAdd1", n + " High Street"}, {"PickupAdd2", ""}, {"PickupTown", "Leeds"},
                  {"PickupPostCode", "LS1 1AA"},   {"DropOffAdd1", "Manchester Airport"},
                  {"DropOffAdd2", "Terminal 2"},   {"DropOffTown", "Manchester"},
                  {"Seats", std::to_string(1 + i % 7)}, {"PickupID", i % 3 ? n : ""},
                  {"OriginalQuote", std::to_string(20 + i % 50) + ".5"},
                  {"PickupDate", "14/03/2025"},    {"PickupTime", "09:30"},
                  {"ReturnDate", i % 2 ? "16/03/2025" : ""}, {"ReturnTime", i % 2 ? "06:15 PM" : ""},
                  {"LastChanged", "13/03/2025 18:00:00"}};
    job.passengers = {{{"PaxName", "Ann " + n}, {"PaxPhone", ""}}, {{"PaxName", "Bob " + n}, {"PaxPhone", "0113 4960"}}};
    job.vias = {{{"ViaAddress", "Station " + n}, {"ViaPostCode", "LS2 2BB"}},
                {{"ViaAddress", "Hotel " + n}, {"ViaPostCode", "M1 1AA"}}};
    jobs.push_back(std::move(job));
  }
  return testing_gw::KestoPartner::JobsAnswer("BENCH-1", jobs);
}

// The gateway's set-up in `dir` (whose registry GW_REGISTRY_ROOT names):
// the program standing in gw/ beside the example mapping, the SOAP client
// registered, the options naming the partner at `wsdl`, COM on this
// thread, the log file.
void SetUpGateway(const testing_gw::TempDir& dir, const std::string& wsdl) {
  std::filesystem::create_directories(dir.File("gw"));
  std::filesystem::copy_file(std::string(BOOKFEEDSVC_SOURCE_DIR) + "/ra_cfg.example.xml", dir.File("gw/ra_cfg.xml"));
  plat::SetProgramPath(dir.File("gw/bookfeedsvc"));
  const testing_gw::ProcessResult registered = testing_gw::RunProcess({BinFolder() + "/comreg", "libsoapclient.so"});
  if (registered.exit_code != 0) Fail("comreg: " + registered.err);
  InitializeEmailSender();
  InitializeAppConsts();
  RegOptions->SetInteger("RetryNumber", 1);
  plat::UniqueHkey key;
  if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, RegProgramPath, plat::KEY_ALL_ACCESS, key.Put()) != 0 ||
      plat::RegSetString(key.get(), "KestoSoapAddress", wsdl) != 0 ||
      plat::RegSetString(key.get(), "KestoSupplier", "BENCH") != 0)
    Fail("the options");
  if (plat::CoInitialize() != plat::S_OK) Fail("CoInitialize");
}

// The service's log file, which it writes through to the disk line by
// line: in `folder`.
void OpenLog(const std::string& folder) {
  SetLogFileName(folder + "/bench.log");
  if (!OpenLogFile()) Fail("the log file");
}

// Creates the database file with the example tables, and the user dorvik
// who owns the tables of a Dorvik database (so "dorvik.kesto_booking" names
// its owner, as there).
void CreateDatabase(const std::string& path) {
  sqlany::DatabaseOptions options;
  options.hash_iterations = 1000;
  if (sqlany::CreateDatabase(path, kUser, kPassword, options).code != 0) Fail("create " + path);
  std::string tables;
  if (FileToString(std::string(BOOKFEEDSVC_SOURCE_DIR) + "/kesto_tables.example.sql", tables) <= 0)
    Fail("the example tables");
  TdmBase dm;
  dm.SetParams(path, "", kUser, kPassword);
  if (!dm.Open() || !dm.Execute(tables) || !dm.Execute("grant connect to dorvik"))
    Fail("the example tables: " + dm.LastError());
  dm.Close();
}

std::string CopyOf(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// The job batches the import ran, read from its log lines while capturing.
bool g_capture = false;
std::vector<std::string> g_batches;
// When the steps of the last import began, by the first line of each.
struct Step {
  const char* name;
  const char* line;
};
constexpr Step kSteps[] = {
    {"answer read (XML)", "Processing Kesto Response - Available Jobs (B)"},
    {"jobs stored", "Processing <RequestList>"},
    {"confirmation sent", "Sending confirmation"},
    {"commit", "Sending confirmation finished"},
    {"", "Processing Kesto Response - Available Jobs (B) finished"},
};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];
double g_step_at[kStepCount];

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
      out += text[++i] == 'r' ? '\r' : '\n';
      continue;
    }
    out += text[i];
  }
  return out;
}

void NoteLine(const std::string& line, const std::string&) {
  // The message: after the time stamp, " - " and the indent; the last
  // step's line is the start of a line.
  const size_t from = line.find_first_not_of('\t', std::min(line.size(), size_t{22}));
  std::string message = from == std::string::npos ? "" : line.substr(from);
  while (!message.empty() && message.back() == ' ') message.pop_back();
  for (size_t i = 0; i < kStepCount; ++i)
    if (i + 1 < kStepCount ? message == kSteps[i].line : message.rfind(kSteps[i].line, 0) == 0) g_step_at[i] = NowMs();
  if (!g_capture) return;
  const size_t at = line.find("Executing\r\n");
  if (at != std::string::npos) g_batches.push_back(Unescaped(line.substr(at + 11)));
}

// One import of `answer` on `file`; ends the program when it fails.
void Import(const std::string& file, const std::string& answer) {
  TdmBase dm;
  dm.SetParams(file, "", kUser, kPassword);
  if (!dm.Open()) Fail("open " + file);
  {
    TAvailJobsRequest request;
    request.Dm = &dm;
    request.Response = answer;
    if (!request.ProcessResponse()) Fail("the import failed (see bench.log)");
  }
  dm.Close();
}

// Owns a plain connection to a database file.
class PlainDb {
 public:
  explicit PlainDb(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      Fail("open " + file);
    // The statements' one server function.
    sqlite3_create_function(fDb, "getdate", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            [](sqlite3_context* context, int, sqlite3_value**) {
                              sqlite3_result_text(context, "2025-03-14 09:30:00.000", -1, SQLITE_STATIC);
                            },
                            nullptr, nullptr);
  }
  ~PlainDb() { sqlite3_close_v2(fDb); }
  PlainDb(const PlainDb&) = delete;
  PlainDb& operator=(const PlainDb&) = delete;
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      Fail(sql.substr(0, 200) + ": " + (error ? error : "?"));
  }

 private:
  sqlite3* fDb = nullptr;
};

// The batches without the owner the engine resolves.
std::vector<std::string> PlainBatches(const std::vector<std::string>& batches) {
  std::vector<std::string> plain;
  for (std::string batch : batches) {
    for (size_t at; (at = batch.find("into dorvik.")) != std::string::npos;) batch.erase(at + 5, 7);
    plain.push_back(std::move(batch));
  }
  return plain;
}

void PlainInserts(const std::string& file, const std::vector<std::string>& batches) {
  PlainDb db(file);
  db.Exec("BEGIN IMMEDIATE");
  for (const std::string& batch : batches) db.Exec(batch);
  db.Exec("COMMIT");
}

int64_t Count(const std::string& file, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, (std::string("select count(*) from ") + table).c_str(), -1, &st, nullptr);
  const int64_t count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return count;
}

void CheckRows(const std::string& file, int jobs) {
  if (Count(file, "kesto_booking") != jobs || Count(file, "kesto_booking_passenger") != 2 * jobs ||
      Count(file, "kesto_booking_via") != 2 * jobs)
    Fail(file + ": not every row is there");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  testing_gw::TempDir dir;
  testing_gw::ScopedEnv registry("GW_REGISTRY_ROOT", dir.File("registry"));
  const testing_gw::SharedMemoryRoot tmpfs;
  const std::string log_folder = o.log_on_disk ? dir.path() : tmpfs.path();
  if (!o.partner.empty()) {
    SetUpGateway(dir, o.partner);
    OpenLog(log_folder);
    const std::string file = CopyOf(o.file, dir.File("probe.db"));
    const std::string answer = Answer(o.jobs);
    bench::ProbeThisProcess([&] { Import(file, answer); });
    std::printf("answer %zu\n", answer.size());
    return 0;
  }

  testing_gw::KestoPartner partner;
  SetUpGateway(dir, partner.WsdlUrl());
  OpenLog(log_folder);
  AddLogProc(NoteLine);
  const std::string base = dir.File("base.db");
  CreateDatabase(base);
  const std::string answer = Answer(o.jobs);
  std::printf("%d jobs, 2 passengers and 2 vias each: answer %zu bytes; the log %s\n", o.jobs, answer.size(),
              o.log_on_disk ? "on the disk, written through line by line" : "on tmpfs");

  std::vector<double> import_ms, plain_ms;
  std::vector<std::vector<double>> step_ms(kStepCount - 1);
  std::vector<std::string> batches;
  for (int round = 0; round < o.rounds; ++round) {
    const std::string import_file = CopyOf(base, dir.File("import.db"));
    g_capture = round == 0;
    import_ms.push_back(Timed([&] { Import(import_file, answer); }));
    for (size_t i = 0; i + 1 < kStepCount; ++i) step_ms[i].push_back(g_step_at[i + 1] - g_step_at[i]);
    CheckRows(import_file, o.jobs);
    if (round == 0) {
      batches = PlainBatches(g_batches);
      if (batches.size() != static_cast<size_t>(o.jobs)) Fail("the import's statements were not all captured");
    }
    const std::string plain_file = CopyOf(base, dir.File("plain.db"));
    plain_ms.push_back(Timed([&] { PlainInserts(plain_file, batches); }));
    CheckRows(plain_file, o.jobs);
    std::printf("round %d: import %.0f ms (its jobs %.0f ms), plain transaction %.0f ms\n", round + 1,
                import_ms.back(), step_ms[1].back(), plain_ms.back());
    std::fflush(stdout);
  }
  const double imported = Median(import_ms), jobs = Median(step_ms[1]), plain = Median(plain_ms);
  std::printf("\nmedian of %d rounds: import %.0f ms, plain transaction of its INSERTs %.0f ms: ratio %.2f "
              "(goal 3); the jobs alone %.0f ms: ratio %.2f\n",
              o.rounds, imported, plain, imported / plain, jobs, jobs / plain);
  for (size_t i = 0; i + 1 < kStepCount; ++i) std::printf("  %-22s %6.0f ms\n", kSteps[i].name, Median(step_ms[i]));

  if (o.memory) {
    const bench::MemoryUse use = bench::ProbeInChild({"--jobs=" + std::to_string(o.jobs),
                                                      "--log-on-disk=" + std::to_string(o.log_on_disk),
                                                      "--probe-partner=" + partner.WsdlUrl(), "--probe-file=" + base});
    const double grown = static_cast<double>(use.peak_kb - use.before_kb) * 1024;
    std::printf("import memory: resident %ld kB before, peak %ld kB: %.1f MB grown, %.2fx the answer's %zu bytes "
                "(goal 4)\n",
                use.before_kb, use.peak_kb, grown / 1e6, grown / static_cast<double>(answer.size()), answer.size());
  }
  return 0;
}
