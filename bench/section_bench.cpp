// Section text against raw base64: writing a section of 100,000 records of
// 8 columns from a dataset, and reading it back record by record, beside
// OpenSSL encoding and decoding the very same value bytes one value at a
// time (EVP_EncodeBlock into one new text, as the section is one;
// EVP_DecodeBlock into one reused buffer, as the reader holds one record),
// the physical limit of a format that encodes every value. Each round runs both sides one after the other;
// the counters give both times and their ratio. "walk" is the dataset alone
// (every field read as text as the writer reads it), the
// part of the write that is not section text. The read is timed twice:
// values as strings (Value) and as views (ValueView). After the rounds: the
// peak heap of a read above the text it reads.
//
//   section_bench [--records=N] [--clock=cpu] [Google Benchmark flags]
//
// bench/run.sh builds it (Release) and runs it: BENCH=section_bench bash bench/run.sh
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "lib/CsvData.h"
#include "testing/MemoryDataSet.h"

// Heap in use and its peak, for the memory of a read.
namespace {
std::atomic<long> g_heap{0};
std::atomic<long> g_peak{0};
void Note(long delta) {
  long now = g_heap.fetch_add(delta) + delta;
  long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  Note(static_cast<long>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  Note(-static_cast<long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kColumns = 8;
int64_t g_records = 100000;

struct Fixture {
  std::unique_ptr<vcl::MemoryDataSet> dataset;
  std::vector<std::string> values;   // every value, record by record
  std::vector<std::string> encoded;  // the same, base64
  std::string text;                  // the section
  vcl::TStringList lines;
};

Fixture& Data() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    std::vector<vcl::MemoryColumn> columns;
    static const char* names[kColumns] = {"ID", "CODE", "NAME", "STREET", "CITY", "PHONE", "NOTE", "STATE"};
    for (const char* name : names) columns.push_back({name, vcl::ftString, 40});
    f->dataset = std::make_unique<vcl::MemoryDataSet>(columns);
    f->dataset->Open();
    std::mt19937 random(7);
    for (int64_t r = 0; r < g_records; ++r) {
      f->dataset->Append();
      for (int c = 0; c < kColumns; ++c) {
        std::string value(4 + random() % 27, ' ');
        for (char& ch : value) ch = static_cast<char>(' ' + random() % 95);
        f->dataset->Fields(c).SetAsString(value);
        f->values.push_back(f->dataset->Fields(c).AsString());
      }
      f->dataset->Post();
    }
    for (const std::string& v : f->values) {
      std::string out(4 * ((v.size() + 2) / 3) + 1, '\0');
      out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                     reinterpret_cast<const unsigned char*>(v.data()),
                                                     static_cast<int>(v.size()))));
      f->encoded.push_back(out);
    }
    f->dataset->First();
    DataSetToCsv(*f->dataset, "bench", f->text, nullptr, true);
    f->lines.SetText(f->text);
    return f;
  }();
  return *fixture;
}

// Wall-clock milliseconds, or with --clock=cpu the thread's own CPU time
// (page faults included), which a machine busy with other work disturbs
// far less.
bool g_cpu_clock = false;
double NowMs() { return g_cpu_clock ? bench::ThreadCpuMs() : bench::NowMs(); }

// Like the raw side, one new text: the writer's own, closed by GetText.
size_t WriteSection() {
  Fixture& f = Data();
  f.dataset->First();
  TSectionData section("bench", true);
  section.AddDataSet(*f.dataset);
  return section.GetText().size();
}

// Every field read as text as the writer reads it (a view of the record
// where the dataset keeps one, else a copy into one reused buffer).
size_t WalkDataSet() {
  Fixture& f = Data();
  size_t bytes = 0;
  std::string value;
  for (f.dataset->First(); !f.dataset->Eof(); f.dataset->Next())
    for (int c = 0; c < kColumns; ++c) bytes += FieldValueText(f.dataset->Fields(c), value).size();
  return bytes;
}

// Like the section, the encoded values go into one new text.
size_t EncodeValues() {
  Fixture& f = Data();
  static const size_t total = [] {
    size_t n = 0;
    for (const std::string& e : Data().encoded) n += e.size();
    return n;
  }();
  std::string out(total, '\0');
  size_t bytes = 0;
  for (const std::string& v : f.values)
    bytes += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + bytes),
                                                 reinterpret_cast<const unsigned char*>(v.data()),
                                                 static_cast<int>(v.size())));
  benchmark::DoNotOptimize(out.data());
  return bytes;
}

// Every value of every record, as `value` (reader, column) gives it.
template <typename Value>
size_t ReadSectionBy(Value value) {
  Fixture& f = Data();
  TCsvData data(f.lines, "bench");
  size_t bytes = 0;
  for (; !data.Eof(); data.Next())
    for (int c = 0; c < kColumns; ++c) bytes += value(data, c).size();
  return bytes;
}

// As strings (Value), as callers that keep or pass on values read them.
size_t ReadSection() {
  return ReadSectionBy([](const TCsvData& data, int c) -> const std::string& { return data.Value(c); });
}

// As views (ValueView), which copy nothing.
size_t ReadSectionViews() {
  return ReadSectionBy([](const TCsvData& data, int c) { return data.ValueView(c); });
}

size_t DecodeValues() {
  Fixture& f = Data();
  std::string buffer(64, '\0');
  size_t bytes = 0;
  for (const std::string& e : f.encoded)
    bytes += static_cast<size_t>(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                                                 reinterpret_cast<const unsigned char*>(e.data()),
                                                 static_cast<int>(e.size())));
  return bytes;
}

// Runs `work` and adds its milliseconds to `total`.
template <typename Work>
void Timed(double& total, Work work) {
  const double start = NowMs();
  benchmark::DoNotOptimize(work());
  total += NowMs() - start;
}

void Round(benchmark::State& state, size_t (*section)(), size_t (*raw)()) {
  double section_ms = 0, raw_ms = 0;
  for (auto _ : state) {
    Timed(section_ms, section);
    Timed(raw_ms, raw);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["section_ms"] = section_ms / n;
  state.counters["base64_ms"] = raw_ms / n;
  state.counters["ratio"] = section_ms / raw_ms;
}

void BM_Write(benchmark::State& state) { Round(state, WriteSection, EncodeValues); }
// The write less the dataset's own walk, against the same encoding.
void BM_WriteWithoutDataSet(benchmark::State& state) {
  double write_ms = 0, walk_ms = 0, raw_ms = 0;
  for (auto _ : state) {
    Timed(write_ms, WriteSection);
    Timed(walk_ms, WalkDataSet);
    Timed(raw_ms, EncodeValues);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["walk_ms"] = walk_ms / n;
  state.counters["text_ms"] = (write_ms - walk_ms) / n;
  state.counters["base64_ms"] = raw_ms / n;
  state.counters["ratio"] = (write_ms - walk_ms) / raw_ms;
}
void BM_Read(benchmark::State& state) { Round(state, ReadSection, DecodeValues); }
void BM_ReadViews(benchmark::State& state) { Round(state, ReadSectionViews, DecodeValues); }

BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteWithoutDataSet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadViews)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintReadMemory() {
  Fixture& f = Data();
  size_t line_bytes = 0, longest = 0;
  for (const std::string& line : f.lines.Items()) {
    line_bytes += line.capacity();
    longest = std::max(longest, line.size());
  }
  const long before = g_heap.load();
  g_peak = before;
  benchmark::DoNotOptimize(ReadSection());
  std::printf(
      "\nread memory: section text %zu bytes in %d lines (%zu bytes of line buffers); "
      "peak heap above it while reading: %ld bytes (longest record line %zu bytes)\n",
      f.text.size(), f.lines.Count(), line_bytes, g_peak.load() - before, longest);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0)
      g_records = std::atoll(argv[i] + 10);
    else if (std::strcmp(argv[i], "--clock=cpu") == 0)
      g_cpu_clock = true;
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Data();
  std::printf("%lld records of %d columns, %zu value bytes\n", static_cast<long long>(g_records), kColumns,
              [] {
                size_t n = 0;
                for (const std::string& v : Data().values) n += v.size();
                return n;
              }());
  benchmark::RunSpecifiedBenchmarks();
  PrintReadMemory();
  benchmark::Shutdown();
  return 0;
}
