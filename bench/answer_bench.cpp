// The memory of reading one large answer, against its size: a process of
// a "web" task and a "section_check" runs against a site on 127.0.0.1 that
// answers with one line of N MB, with the debug dumps and their formatted
// copies on, as the service keeps them. Two answers:
//   junk     the line alone, no section (the dump's copy finds nothing)
//   section  the section "status" whose one record is the line, the base64
//            of a text, which the check reads and logs (it is not "ok")
// Each answer is read in a process of its own. Printed: the peak resident
// growth once the web task has read the answer (received, dumped with its
// formatted copy, split into the lines the tasks read), and the peak of the
// whole process, each with its ratio to the answer's bytes.
//
//   answer_bench [--mb=N]      (default 50)
//
// bench/run.sh builds it (Release) and runs it: BENCH=answer_bench bash bench/run.sh
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/data_module.h"
#include "bench/peak_memory.h"
#include "bench/plain_side.h"
#include "bench/workloads.h"
#include "kivlib/kivLogs.h"
#include "lib/AppConsts.h"
#include "lib/CsvData.h"
#include "lib/DebugDump.h"
#include "lib/GwOpt.h"
#include "platform/message_window.h"
#include "sadata/dBase.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"
#include "websyncsvc/SyncConfig.h"
#include "websyncsvc/SyncProcBase.h"
#include "websyncsvc/tests/support/TestSyncHost.h"

namespace {

using bench::Fail;

// The answer: `bytes` of base64 on one line ("QUFB" is "AAA"), alone or as
// the one record of the section "status".
std::string Answer(const std::string& kind, size_t bytes) {
  std::string line;
  while (line.size() < bytes) line += "QUFB";
  if (kind == "junk") return line;
  return "#Section - status\r\nresult\r\n" + line + "\r\n\r\n";
}

TSyncProcConfig ProcessConfig() {
  return ParseSyncConfig(
             "<sync><processes><process><name>answer</name><tasks>"
             "<task><type>web</type><name>post</name></task>"
             "<task><type>section_check</type><name>check</name><section>status</section></task>"
             "</tasks></process></processes></sync>")
      .at(0);
}

// One process against the site at `site` on the database `file`, with the
// dumps in `dumps`; whether it succeeded does not matter (a junk answer
// fails the check).
void ReadAnswer(const std::string& site, const std::string& file, const std::string& dumps) {
  TGwOpt options;
  options.DbUser = bench::kBenchUser;
  options.Website = site;
  GwOptions = &options;
  TDebugDump dumper;
  dumper.SetBaseFolder(dumps + "/");
  dumper.FormattedCopies = true;
  DebugDumper = &dumper;
  InstallSectionFormattedCopies();
  TdmBase dm;
  bench::ConnectDataModule(dm, file, bench::ClientFolder());
  {
    websyncsvc_test::TestSyncHost host(dm);
    TSyncProcBase process(host, ProcessConfig());
    process.OnDone = [](TSyncProcBase&) { plat::PostQuitMessage(0); };
    process.StartProcess();
    host.RunMessageLoop();
  }
  dm.CloseDb();
  DebugDumper = nullptr;
  GwOptions = nullptr;
}

// In the probe: the peak so far once the web task is done, as "read PEAK".
void NoteRead(const std::string& line, const std::string&) {
  if (line.find("Task \"post\" finished") != std::string::npos) std::printf("read %ld\n", bench::PeakKb());
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 50;
  std::string probe_site, probe_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--mb="))
      mb = std::strtoul(a.c_str() + 5, nullptr, 10);
    else if (a.starts_with("--probe-site="))
      probe_site = a.substr(13);
    else if (a.starts_with("--probe-file="))
      probe_file = a.substr(13);
    else
      Fail("unknown argument " + a);
  }
  if (!probe_site.empty()) {
    testing_gw::TempDir dir;
    SetLogFileName(dir.File("answer.log"));
    if (!OpenLogFile()) Fail("the log file");
    AddLogProc(NoteRead);
    bench::ProbeThisProcess([&] { ReadAnswer(probe_site, probe_file, dir.File("dumps")); });
    return 0;
  }

  testing_gw::TempDir dir;
  const std::string base = dir.File("base.db");
  bench::CreateBenchDatabase(base, 0);
  for (const std::string kind : {"junk", "section"}) {
    const std::string answer = Answer(kind, mb << 20);
    testing_gw::HttpTestServer site;
    site.SetScript([&answer](const testing_gw::HttpTestRequest&) {
      return testing_gw::HttpTestReply::Answer(200, answer);
    });
    std::filesystem::copy_file(base, dir.File("probe.db"), std::filesystem::copy_options::overwrite_existing);
    const bench::MemoryUse use =
        bench::ProbeInChild({"--probe-site=" + site.Url("/"), "--probe-file=" + dir.File("probe.db")});
    long read_kb = -1;
    const size_t at = use.output.find("read ");
    if (at != std::string::npos) read_kb = std::atol(use.output.c_str() + at + 5);
    const double size = static_cast<double>(answer.size());
    const double read = static_cast<double>(read_kb - use.before_kb) * 1024;
    const double whole = static_cast<double>(use.peak_kb - use.before_kb) * 1024;
    std::printf("answer %-8s %zu bytes: read by the web task, peak growth %.1f MB (%.2fx the answer); "
                "whole process %.1f MB (%.2fx)\n",
                kind.c_str(), answer.size(), read / 1e6, read / size, whole / 1e6, whole / size);
    std::fflush(stdout);
  }
  return 0;
}
