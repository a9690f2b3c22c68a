// The synchronisation configuration: an XML file whose document element
// holds "processes", whose "process" children are the processes in
// document order. Every value is the text of a child element; attributes
// are never read; element names are matched exactly.
//
// Reading only collects the texts; the processes and their tasks (the task
// factory by "type", the logs of their constructors) are made from them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vcl/Exception.h"

// A configuration that is empty, not well-formed, or lacks "processes" or
// a process's "tasks".
VCL_DECLARE_EXCEPTION(ESyncConfigError, vcl::Exception);

struct TSyncTaskConfig {
  std::string Type;     // "type", matched exactly by the task factory
  std::string Name;     // "name"
  std::string Section;  // "section"
  std::string Query;    // "query"
  bool Encode = true;   // false only when "plain" is exactly "1"
  // "params": every child element as (element name, text), in order.
  bool HasParams = false;
  std::vector<std::pair<std::string, std::string>> Params;
  // "emails": the texts of its "email" children, in order.
  bool HasEmails = false;
  std::vector<std::string> Emails;
};

struct TSyncProcConfig {
  std::string Name;     // "name"
  std::string InitSql;  // "initsql", blanks and control characters trimmed
  std::vector<TSyncTaskConfig> Tasks;  // "tasks"/"task", in document order
};

// Raises ESyncConfigError (or EXmlParseError for text that is not
// well-formed) as described above; a configuration without processes is
// valid.
std::vector<TSyncProcConfig> ParseSyncConfig(const std::string& text);

// The loading step of a run: the file named by `option` (as written when
// such a file exists, else beside the program), logged as "Loading config
// from %s". A file that is missing, empty or does not parse is logged as
// "ERROR: Failed to process sync config file" with the exception (level 1)
// and gives false with `processes` untouched.
bool LoadSyncConfig(const std::string& option, std::vector<TSyncProcConfig>& processes);
