/*
 * Turns the XML text of a sync configuration into plain structs, going down from the root through
 * processes to tasks. LoadSyncConfig finds and reads the file, ParseSyncConfig walks the tree, and
 * ReadProcess and ReadTask copy the texts out. A missing required element throws from any depth,
 * and LoadSyncConfig turns that into a log entry and false.
 */
#include "websyncsvc/SyncConfig.h"

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/AppConsts.h"
#include "lib/XmlText.h"
#include "vcl/FilePaths.h"
#include "vcl/StrConv.h"

namespace {

pugi::xml_node RequiredChild(const pugi::xml_node& parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  if (!child) throw ESyncConfigError(std::string("Element \"") + name + "\" not found");
  return child;
}

TSyncTaskConfig ReadTask(const pugi::xml_node& task) {
  TSyncTaskConfig config;
  config.Type = ChildText(task, "type");
  config.Name = ChildText(task, "name");
  config.Section = ChildText(task, "section");
  config.Query = ChildText(task, "query");
  config.Encode = ChildText(task, "plain") != "1";
  // HasParams tells an empty "params" from an absent one; Params is empty in both cases. HasEmails
  // does the same for Emails.
  if (pugi::xml_node params = task.child("params")) {
    config.HasParams = true;
    for (pugi::xml_node param : params.children())
      if (param.type() == pugi::node_element) config.Params.emplace_back(param.name(), ElementText(param));
  }
  if (pugi::xml_node emails = task.child("emails")) {
    config.HasEmails = true;
    for (pugi::xml_node email : emails.children("email")) config.Emails.push_back(ElementText(email));
  }
  return config;
}

TSyncProcConfig ReadProcess(const pugi::xml_node& process) {
  TSyncProcConfig config;
  config.Name = ChildText(process, "name");
  config.InitSql = vcl::Trim(ChildText(process, "initsql"));
  // A process without "tasks" fails the whole configuration, while an empty "tasks" gives a
  // process with no tasks.
  for (pugi::xml_node task : RequiredChild(process, "tasks").children("task"))
    config.Tasks.push_back(ReadTask(task));
  return config;
}

std::string ConfigPath(const std::string& option) {
  const std::string path = vcl::NormalizePath(option);
  return vcl::FileExists(path) ? path : PathBesideProgram(option);
}

}  // namespace

std::vector<TSyncProcConfig> ParseSyncConfig(const std::string& text) {
  // The nodes are only handles into this document, so it must outlive the walk; the structs
  // returned own their strings.
  pugi::xml_document document;
  LoadXmlText(document, text);
  const pugi::xml_node root = document.document_element();
  if (!root) throw ESyncConfigError("Empty sync config");
  std::vector<TSyncProcConfig> processes;
  for (pugi::xml_node process : RequiredChild(root, "processes").children("process"))
    processes.push_back(ReadProcess(process));
  return processes;
}

bool LoadSyncConfig(const std::string& option, std::vector<TSyncProcConfig>& processes) {
  const std::string path = ConfigPath(option);
  LogFmt("Loading config from %s", {path});
  std::string text;
  FileToString(path, text);
  try {
    std::vector<TSyncProcConfig> read = ParseSyncConfig(text);
    // Appends, so processes already in the list stay ahead of the new ones.
    processes.insert(processes.end(), read.begin(), read.end());
    return true;
  } catch (const std::exception& e) {
    LogExceptionFmt(e, "ERROR: Failed to process sync config file", {}, 0, 1);
    return false;
  }
}
