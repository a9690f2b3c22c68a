/*
 * Finds the XML options file, loads it into the shared options object, and from those options sets
 * up the dated log file, the dump folder and the service identity. InitializeAppConsts drives
 * this: it creates the dumper and the options, runs FindConfigAndLoad, then builds the message
 * object from the results. LoadOptions reads the same file again later through the path kept in
 * ConfigFileName. The raw global pointers are views of objects owned by the unique_ptrs below, so
 * they are valid only between InitializeAppConsts and FinalizeAppConsts.
 */
#include "lib/AppConsts.h"

#include <memory>

#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/Halt.h"
#include "lib/PrivateFile.h"
#include "lib/XmlText.h"
#include "platform/environment.h"
#include "platform/process_args.h"
#include "platform/service_manager.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"

TGwOpt* GwOptions = nullptr;
TEMailUserMessages* EMailMessages = nullptr;
TDebugDump* DebugDumper = nullptr;
std::string ConfigFileName;
std::string LogFileBase;

namespace {

// Owners of the process-wide objects; the globals above point into them.
std::unique_ptr<TDebugDump> g_debug_dumper;
std::unique_ptr<TGwOpt> g_options;
std::unique_ptr<TEMailUserMessages> g_messages;

std::string ProgramFolder() { return vcl::ExtractFilePath(plat::ProgramPath()); }

// As given when the current folder cannot be read.
std::string AbsolutePath(const std::string& path) {
  const std::string absolute = plat::AbsolutePath(path);
  return absolute.empty() ? path : absolute;
}

// Needs loaded options. LogFileBase must be set before SetDatedLogFile, which builds the dated
// name from it, and the name must be set before the log is opened.
void SetUpLogFile() {
  const std::string path = PathBesideProgram(GwOptions->LogFile);
  // A folder that cannot be made leaves the log closed; lines wait in
  // memory.
  MakePrivateFolders(vcl::ExtractFilePath(path));
  LogFileBase = path;
  SetDatedLogFile();
  OpenLogFile();
}

// LoadOptionsFile, with the reason of a failure in `why`.
bool LoadOptionsDocument(const std::string& file_name, TGwOpt& options,
                         TEMailUserMessages* messages, std::string& why) {
  pugi::xml_document document;
  std::string text;
  // The read result is not acted on here; it picks the wording further down when the document
  // turns out to have no root element.
  const long long read = FileToString(file_name, text);
  try {
    LoadXmlText(document, text);
  } catch (const std::exception& e) {
    // `messages` is null during the first load, because InitializeAppConsts creates EMailMessages
    // after FindConfigAndLoad; a failure then goes to the log alone.
    if (options.Program == TGwProgram::WebSync && messages)
      messages->AddDebug("Failed to read config file");
    LogException(e, 0, 1);
    why = e.what();
    return false;
  }
  const pugi::xml_node root = document.document_element();
  if (!root) {
    why = read < 0    ? "the file does not exist"
          : read == 0 ? "the file is empty or cannot be read"
                      : "the file holds no XML element";
    return false;
  }
  if (!root.child("params")) {
    why = "the root element <" + std::string(root.name()) + "> has no \"params\" element";
    return false;
  }
  if (options.LoadFromXml(root.child("params"))) return true;
  why = options.LoadFailure;
  return false;
}

void SetUpDumpFolder() {
  const std::string folder = PathBesideProgram(GwOptions->DumpDir);
  MakePrivateFolders(folder);
  Log(folder);
  DebugDumper->SetBaseFolder(vcl::IncludeTrailingPathDelimiter(folder));
  DebugDumper->DatePrefix = GwOptions->DumpDatePref;
}

}  // namespace

std::string PathBesideProgram(const std::string& option) {
  const std::string path = vcl::NormalizePath(option);
  if (vcl::IsAbsolutePath(path)) return path;
  return ProgramFolder() + path;
}

std::string DatedLogFileName(const std::string& base, vcl::TDateTime date) {
  // With base "logs/gw.log" and 5 March 2024 this gives "logs/gw_2024_03_05.log".
  return vcl::ChangeFileExt(base, "") + "_" + vcl::FormatDateTime("yyyy_mm_dd", date) +
         vcl::ExtractFileExt(base);
}

void SetDatedLogFile() { SetLogFileName(DatedLogFileName(LogFileBase, vcl::Now())); }

bool LoadOptionsFile(const std::string& file_name, TGwOpt& options,
                     TEMailUserMessages* messages, std::string* failure) {
  std::string why;
  const bool loaded = LoadOptionsDocument(file_name, options, messages, why);
  // Also assigned on success, when `why` is still empty, so a reason left from an earlier call is
  // cleared.
  if (failure) *failure = why;
  return loaded;
}

// Dereferences GwOptions, so it must run after InitializeAppConsts has created it. The log file
// and dump folder are not set up again here; FindConfigAndLoad does that.
bool LoadOptions() { return LoadOptionsFile(ConfigFileName, *GwOptions, EMailMessages); }

std::string DefaultConfigFile() { return vcl::ChangeFileExt(plat::ProgramPath(), ".xml"); }

std::string FindConfigFile() {
  // Both places are tried for one argument before the next is looked at, so an earlier argument
  // found beside the program wins over a later one that exists as given.
  for (int i = 1; i <= plat::ParamCount(); ++i) {
    const std::string arg = plat::ParamStr(i);
    if (arg.empty()) continue;
    if (vcl::FileExists(arg)) return AbsolutePath(arg);
    const std::string beside = ProgramFolder() + arg;
    if (vcl::FileExists(beside)) return AbsolutePath(beside);
  }
  const std::string fallback = DefaultConfigFile();
  if (!vcl::FileExists(fallback)) return std::string();
  Log("Using default config file " + fallback);
  return AbsolutePath(fallback);
}

void FindConfigAndLoad() {
  const std::string file = FindConfigFile();
  if (file.empty()) {
    const std::string where =
        vcl::Format(": no argument names an existing file (as given or in \"%s\"), and \"%s\" does "
                    "not exist",
                    {ProgramFolder(), DefaultConfigFile()});
    Log("NO config file found" + where);
    throw vcl::Exception("Main config file missed" + where);
  }
  ConfigFileName = file;
  std::string why;
  if (!LoadOptionsFile(ConfigFileName, *GwOptions, EMailMessages, &why)) {
    const std::string failed =
        vcl::Format("Failed to load options from \"%s\" exiting application", {ConfigFileName});
    Log(failed + ": " + why);
    // Halt raises, so the set-up below never runs with options that failed to load.
    Halt(3, failed + ": " + why);
  }
  SetUpLogFile();
  SetUpDumpFolder();
}

void InitializeAppConsts(TGwProgram program) {
  // 127 is binary 1111111: bits 0 to 6 set, one for each log level.
  ProcessLog().LogLevels = 127;
  RegInfo.Project = "Online Dorvik System";
  RegInfo.Program = "Gateway2";
  RegInfo.Settings = "Settings";
  BuildRegPaths();

  g_debug_dumper = std::make_unique<TDebugDump>();
  DebugDumper = g_debug_dumper.get();
  g_options = std::make_unique<TGwOpt>(program);
  GwOptions = g_options.get();
  FindConfigAndLoad();
  g_messages = std::make_unique<TEMailUserMessages>(*GwOptions, *DebugDumper);
  EMailMessages = g_messages.get();
  // Relies on LogFileBase, which SetUpLogFile filled in during FindConfigAndLoad.
  EMailMessages->SetOutboxFolder(TEMailUserMessages::OutboxFolderFor(LogFileBase));

  SvcName = GwOptions->ServiceName;
  SvcDisplayName = GwOptions->ServiceTitle;
  SvcDescription = GwOptions->ServiceDescription;
  SvcStartType =
      program == TGwProgram::CardPay ? plat::SERVICE_AUTO_START : plat::SERVICE_DEMAND_START;
  SvcParams = ConfigFileName;
}

void FinalizeAppConsts() {
  // Each global is nulled before its object is freed, so it never points at a destroyed one. The
  // messages go first because they were built on references to the options and the dumper. After a
  // failed start this also works, since resetting an empty owner does nothing.
  EMailMessages = nullptr;
  g_messages.reset();
  GwOptions = nullptr;
  g_options.reset();
  DebugDumper = nullptr;
  g_debug_dumper.reset();
  LogFileBase.clear();
  ConfigFileName.clear();
}
