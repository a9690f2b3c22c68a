// The configuration start-up that websyncsvc and cardpaysvc share: find
// the XML options file, load it into GwOptions, name the dated log file and
// the dump folder, and create the process-wide objects.
//
// Paths: a backslash in a path option is read as "/"; an absolute option is
// used unchanged, a relative one is taken beside the program (the folder of
// plat::ProgramPath()).
#pragma once

#include <string>

#include "lib/DebugDump.h"
#include "lib/EmailSender.h"
#include "lib/GwOpt.h"
#include "vcl/DateTime.h"

// The process-wide objects; null before InitializeAppConsts and after
// FinalizeAppConsts.
extern TGwOpt* GwOptions;
extern TEMailUserMessages* EMailMessages;
extern TDebugDump* DebugDumper;
// Absolute path of the options file found at start; re-read every run.
extern std::string ConfigFileName;
// The log file from the option log_file, before the date is added.
extern std::string LogFileBase;

// The program's start-up; call it after the log's Start (which resets the
// log levels). In order: log levels 0 to 6, registry names
// ("Online Dorvik System", "Gateway2", "Settings") and paths, DebugDumper,
// GwOptions and FindConfigAndLoad, EMailMessages with its outbox beside the
// log file ("<log file>.outbox"), then the service identity
// from the options (start type: on demand for websyncsvc, automatic for
// cardpaysvc; SvcParams the options file). Raises what FindConfigAndLoad
// raises.
void InitializeAppConsts(TGwProgram program);
// Frees the objects in reverse order and clears the two paths.
void FinalizeAppConsts();

// Loads `file_name` into `options`. False when the file does not parse,
// has no root element or no "params" child, or a section is missing; then
// `failure`, when given, says which (the parser's message, or the missing
// element). A parse exception is logged; websyncsvc also adds "Failed to
// read config file" to the debug report of `messages` when it is given.
bool LoadOptionsFile(const std::string& file_name, TGwOpt& options, TEMailUserMessages* messages,
                     std::string* failure = nullptr);
// LoadOptionsFile(ConfigFileName, *GwOptions, EMailMessages).
bool LoadOptions();

// The options file: the first command-line argument that names an existing
// file, as written or in the program's folder, else the program path with
// ".xml" ("Using default config file <path>" is logged). "" when none
// exists. The result is absolute.
std::string FindConfigFile();
// FindConfigFile, LoadOptions, log file and dump folder. No file: logs "NO
// config file found" and raises Exception "Main config file missed", both
// followed by where the file was looked for. A file that does not load:
// logs "Failed to load options from "<path>" exiting application" followed
// by ": " and the reason, and raises EHalt(3) with that text.
void FindConfigAndLoad();

// A path option as a path: "\" read as "/", relative ones beside the
// program.
std::string PathBesideProgram(const std::string& option);
// `base` without its extension + "_" + the date as "yyyy_mm_dd" + the
// extension of `base`.
std::string DatedLogFileName(const std::string& base, vcl::TDateTime date);
// Switches the log to DatedLogFileName(LogFileBase, now); the log reopens
// only when the name changed.
void SetDatedLogFile();
