// The bridge over the client library against plain SQLite, side by side in
// one run on the same database files: reading, updating and inserting every
// row of a table of 10,000, 100,000 and 1,000,000 rows. Prints the times,
// the ratios bridge / plain (medians of the rounds) and the peak memory of
// each read, measured in a process of its own.
//
//   sqlany_bench [--rows=N,N,...] [--rounds=N] [--memory=0|1] [--dir=FOLDER]
//                [Google Benchmark flags]
//
// bench/run.sh builds it (Release) and runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bridge_side.h"
#include "bench/peak_memory.h"
#include "bench/plain_side.h"
#include "testing/TempDir.h"

namespace bench {
namespace {

struct Options {
  std::vector<int64_t> rows{10000, 100000, 1000000};
  int rounds = 5;
  bool memory = true;
  std::string dir;          // "" : a temporary folder
  std::string probe;        // child mode: the case to measure
  std::string probe_file;
  int64_t probe_rows = 0;
};

std::string ClientFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Takes this program's own flags out of argv.
Options ParseOptions(int* argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* flag) -> const char* {
      size_t n = std::strlen(flag);
      return a.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--rows=")) {
      o.rows.clear();
      std::stringstream list(v);
      for (std::string n; std::getline(list, n, ',');) o.rows.push_back(std::stoll(n));
    } else if (const char* v = value("--rounds=")) {
      o.rounds = std::max(1, std::atoi(v));
    } else if (const char* v = value("--memory=")) {
      o.memory = std::atoi(v) != 0;
    } else if (const char* v = value("--dir=")) {
      o.dir = v;
    } else if (const char* v = value("--probe=")) {
      o.probe = v;
    } else if (const char* v = value("--probe_file=")) {
      o.probe_file = v;
    } else if (const char* v = value("--probe_rows=")) {
      o.probe_rows = std::stoll(v);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return o;
}

// The read cases: name, side ("plain" or "bridge") and kind.
struct ReadCase {
  const char* name;
  bool bridge;
  ReadKind kind;
  const char* label;
};
constexpr ReadCase kReads[] = {
    {"read", false, ReadKind::kNoScroll, "read, plain loop"},
    {"read_noscroll", true, ReadKind::kNoScroll, "read, no-scroll cursor"},
    {"read_noscroll_counted", true, ReadKind::kNoScrollCounted,
     "read, no-scroll, ROW_COUNTS on"},
    {"read_insensitive", true, ReadKind::kInsensitive, "read, insensitive cursor"},
};

const ReadCase* FindRead(const std::string& name) {
  for (const ReadCase& c : kReads)
    if (name == c.name) return &c;
  return nullptr;
}

// Both sides of one file, opened on first use and kept for every round.
class Sides {
 public:
  Sides(std::string file, int64_t rows) : file_(std::move(file)), rows_(rows) {}
  Workloads& Get(bool bridge) {
    if (bridge) {
      if (!bridge_) bridge_ = std::make_unique<BridgeSide>(file_, ClientFolder());
      return *bridge_;
    }
    if (!plain_) plain_ = std::make_unique<PlainSide>(file_);
    return *plain_;
  }
  int64_t rows() const { return rows_; }
  const std::string& file() const { return file_; }
  int NextRound() { return ++round_; }

 private:
  std::string file_;
  int64_t rows_;
  int round_ = 0;
  std::unique_ptr<PlainSide> plain_;
  std::unique_ptr<BridgeSide> bridge_;
};

void RunRead(benchmark::State& state, Sides* sides, const ReadCase* c) {
  for (auto _ : state) {
    ReadResult r = sides->Get(c->bridge).ReadAll(c->kind);
    if (r.rows != sides->rows()) Fail(std::string(c->name) + ": wrong number of rows");
    benchmark::DoNotOptimize(r.checksum);
    state.counters["open_count"] = static_cast<double>(r.open_count);
  }
}

void RunUpdate(benchmark::State& state, Sides* sides, bool bridge) {
  for (auto _ : state) sides->Get(bridge).UpdateAll(sides->rows(), sides->NextRound());
}

void RunInsert(benchmark::State& state, Sides* sides, bool bridge) {
  for (auto _ : state) {
    state.PauseTiming();
    sides->Get(bridge).ClearInserts();
    state.ResumeTiming();
    sides->Get(bridge).InsertAll(sides->rows());
  }
}

// Keeps the median real time (ms) of every benchmark by name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(int rounds) : ConsoleReporter(OO_Tabular), rounds_(rounds) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = rounds_ == 1 && run.run_type == Run::RT_Iteration;
      if (median || single) medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  double Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? -1 : it->second;
  }

 private:
  int rounds_;
  std::map<std::string, double> medians_;
};

std::string Name(const char* op, const char* side, int64_t rows) {
  return std::string(op) + "/" + side + "/" + std::to_string(rows);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void PrintRatios(const MedianReporter& r, const Options& o) {
  std::printf("\nBridge against plain SQLite: medians of %d rounds, real time\n", o.rounds);
  std::printf("%-10s %-32s %12s %12s %8s\n", "rows", "case", "plain ms", "bridge ms", "ratio");
  for (int64_t rows : o.rows) {
    double plain_read = r.Median(Name("read", "plain", rows));
    auto line = [&](const char* label, double plain, double bridge) {
      std::printf("%-10lld %-32s %12.1f %12.1f %8.2f\n", static_cast<long long>(rows), label,
                  plain, bridge, plain > 0 ? bridge / plain : 0.0);
    };
    for (const ReadCase& c : kReads)
      if (c.bridge) line(c.label, plain_read, r.Median(Name(c.name, "bridge", rows)));
    line("update all, one transaction", r.Median(Name("update", "plain", rows)),
         r.Median(Name("update", "bridge", rows)));
    line("insert all, one transaction", r.Median(Name("insert", "plain", rows)),
         r.Median(Name("insert", "bridge", rows)));
  }
}

void PrintMemory(const Options& o, const std::map<int64_t, std::string>& files) {
  std::printf(
      "\nPeak resident memory of one read, each in a process of its own (VmHWM; growth ="
      " peak - resident set before the read)\n");
  std::printf("%-10s %-32s %10s %10s\n", "rows", "case", "peak MB", "growth MB");
  for (int64_t rows : o.rows) {
    int64_t data = PlainSide(files.at(rows)).DataBytes();
    std::printf("%-10lld %-32s %10.1f %10s   (%.0f bytes a row)\n", static_cast<long long>(rows),
                "data in the table", data / 1048576.0, "", static_cast<double>(data) / rows);
    for (const ReadCase& c : kReads) {
      MemoryUse use = ProbeInChild({"--probe=" + std::string(c.name) + (c.bridge ? "/bridge" : "/plain"),
                                    "--probe_file=" + files.at(rows),
                                    "--probe_rows=" + std::to_string(rows)});
      std::printf("%-10lld %-32s %10.1f %10.1f\n", static_cast<long long>(rows), c.label,
                  use.peak_kb / 1024.0, (use.peak_kb - use.before_kb) / 1024.0);
    }
  }
}

// Runs one case once: "OP/SIDE" as the benchmarks are named (read cases,
// update, insert; plain or bridge).
int Probe(const Options& o) {
  size_t slash = o.probe.find('/');
  std::string op = o.probe.substr(0, slash);
  bool bridge = slash != std::string::npos && o.probe.substr(slash + 1) == "bridge";
  Sides sides(o.probe_file, o.probe_rows);
  Workloads& side = sides.Get(bridge);  // connected before the measure
  if (const ReadCase* c = FindRead(op)) {
    ProbeThisProcess([&] {
      if (side.ReadAll(c->kind).rows != o.probe_rows) Fail("probe read the wrong number of rows");
    });
  } else if (op == "update") {
    ProbeThisProcess([&] { side.UpdateAll(o.probe_rows, 1); });
  } else if (op == "insert") {
    side.ClearInserts();
    ProbeThisProcess([&] { side.InsertAll(o.probe_rows); });
  } else {
    Fail("unknown probe " + o.probe);
  }
  return 0;
}

int Main(int argc, char** argv) {
  Options o = ParseOptions(&argc, argv);
  if (!o.probe.empty()) return Probe(o);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::unique_ptr<testing_gw::TempDir> temp;
  std::string dir = o.dir;
  if (dir.empty()) {
    temp = std::make_unique<testing_gw::TempDir>();
    dir = temp->path();
  }
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  std::map<int64_t, std::string> files;
  std::vector<std::unique_ptr<Sides>> sides;
  for (int64_t rows : o.rows) {
    files[rows] = dir + "/bench-" + std::to_string(rows) + ".db";
    std::filesystem::remove(files[rows]);
    std::filesystem::remove(files[rows] + "-wal");
    std::filesystem::remove(files[rows] + "-shm");
    CreateBenchDatabase(files[rows], rows);
    sides.push_back(std::make_unique<Sides>(files[rows], rows));
    Sides* s = sides.back().get();
    auto add = [&](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark(name.c_str(), fn)
          ->Iterations(1)
          ->Repetitions(o.rounds)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    };
    for (const ReadCase& c : kReads) {
      const ReadCase* cp = &c;
      add(Name(c.name, c.bridge ? "bridge" : "plain", rows),
          [s, cp](benchmark::State& st) { RunRead(st, s, cp); });
    }
    for (bool bridge : {false, true}) {
      const char* side = bridge ? "bridge" : "plain";
      add(Name("update", side, rows), [s, bridge](benchmark::State& st) { RunUpdate(st, s, bridge); });
      add(Name("insert", side, rows), [s, bridge](benchmark::State& st) { RunInsert(st, s, bridge); });
    }
  }
  MedianReporter reporter(o.rounds);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter, o);
  sides.clear();  // every connection closed before the probes open theirs
  if (o.memory) PrintMemory(o, files);
  std::printf("\nload average at end: %s\n", LoadAverage().c_str());
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
