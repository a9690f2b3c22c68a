/*
 * Turns the XML options into fields and builds a one-line account of them. LoadFromXml clears the
 * per-load state and runs the table for the given program; the value readers convert an element's
 * text, have AddEntry compare it with the field's old value, and only then store it. A required
 * section that is absent throws, which ends the table early and becomes a false result. Fields
 * carry over between loads, as change marks are measured against them.
 */
#include "lib/GwOpt.h"

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "lib/XmlText.h"
#include "vcl/Exception.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// A section the table needs is missing: ends the reading of one load.
VCL_DECLARE_EXCEPTION(EMissingSection, vcl::Exception);

// `path` names the section for the operator ("report/smtp").
pugi::xml_node Section(const pugi::xml_node& parent, const char* name, const char* path = nullptr) {
  // pugixml returns a null node for a missing child. Reading on from it would turn the section's
  // options into "", OFF or 0 without a word, hence the throw.
  pugi::xml_node section = parent.child(name);
  if (!section) throw EMissingSection(std::string("Missing section ") + (path ? path : name));
  return section;
}

std::string OnOff(bool value) { return value ? "ON" : "OFF"; }

}  // namespace

TGwOpt::TGwOpt(TGwProgram program) : Program(program) {}

bool TGwOpt::LoadFromXml(const pugi::xml_node& params) {
  Log("Setting sys options", 1);
  bool result = true;
  Changed = false;
  Summary.clear();
  LoadFailure.clear();
  if (FirstLoad) Log("Setting options for the first time");
  try {
    ReadTable(params);
    // Reached only when the whole table was read. After a failed first load FirstLoad stays true,
    // so the next try still counts as the first and marks nothing as changed.
    FirstLoad = false;
  } catch (const EMissingSection& e) {
    // Reported through the result (and LoadFailure); the summary shows what
    // was read.
    result = false;
    LoadFailure = e.Message();
  }
  if (Changed) Log("!!CHANGED!!");
  Log(Summary);
  LogFmt("Setting sys options %s", {ResultWord(result)}, -1);
  return result;
}

// Options are read in the order the summary lists them. If "db" is missing, the service fields
// already hold new values while everything from the database on keeps the old ones.
void TGwOpt::ReadTable(const pugi::xml_node& params) {
  const bool web = Program == TGwProgram::WebSync;
  const bool card = Program == TGwProgram::CardPay;

  const pugi::xml_node service = Section(params, "service");
  ReadStr("Service name", ServiceName, "name", service);
  ReadStr("Service title", ServiceTitle, "title", service);
  ReadStr("Service description", ServiceDescription, "description", service);

  const pugi::xml_node db = Section(params, "db");
  ReadStr("DB database", DbDatabase, "database", db);
  ReadStr("DB file", DbFile, "file", db);
  ReadStr("DB server", DbServer, "server", db);
  ReadStr("DB user", DbUser, "user", db);
  ReadStr("DB pass", DbPass, "pass", db, true);
  ReadStr("DB version", DbVersion, "version", db);
  ReadBool("DB transactions", DbTransactions, "transactions", db);
  if (card) ReadStr("DB CC Key", DbCcKey, "cckey", db, true);
  ReadStr("DB on error", DbOnError, "onerror", db);

  if (card) {
    const pugi::xml_node merrow = Section(params, "merrow");
    ReadStr("Merrow server", MerrowServer, "server", merrow);
    ReadStr("Merrow user", MerrowUser, "user", merrow);
    ReadStr("Merrow pass", MerrowPass, "pass", merrow, true);
    ReadStr("Merrow PSPID", MerrowPspid, "PSPID", merrow);
  }

  if (web) {
    ReadStr("Website", Website, "website", params);
    ReadSeconds("Web connect timeout", WebConnectTimeout, "web_connect_timeout", params,
                kDefaultWebConnectTimeout);
    ReadSeconds("Web stall timeout", WebStallTimeout, "web_stall_timeout", params, kDefaultWebStallTimeout);
  }
  ReadStr("Pipe name", PipeName, "pipe", params);
  ReadBool("Manual mode", ManualMode, "manual", params);
  ReadInt("Sync interval", SyncInterval, "interval", params);
  if (web) ReadStr("Sync config file", SyncConfigFile, "sync_config", params);
  ReadStr("Log file", LogFile, "log_file", params);
  ReadStr("Dump dir", DumpDir, "dump_dir", params);
  ReadStr("Dump date format preffix", DumpDatePref, "dump_date_pref", params);

  ReadReport(params);
}

void TGwOpt::ReadReport(const pugi::xml_node& params) {
  const pugi::xml_node report = Section(params, "report");
  const pugi::xml_node smtp = Section(report, "smtp", "report/smtp");
  ReadStr("Mail Host", MailHost, "host", smtp);
  ReadStr("Mail Port", MailPort, "port", smtp);
  ReadInt("Mail AuthType", MailAuthType, "auth", smtp);
  ReadStr("Mail User", MailUser, "user", smtp);
  ReadStr("Mail Pass", MailPass, "pass", smtp, true);
  ReadStr("Mail HELO", MailHelo, "helo", smtp);
  ReadBool("Mail Trace", MailTrace, "trace", smtp);
  ReadStr("Mail FROM", MailFrom, "mail_from", report);
  ReadStr("Mail Name", MailName, "mail_name", report);
  ReadStr("Mail Reply-To", MailReplyTo, "mail_reply", report);
  ReadList("Mail alert addresses", MailAlertAddrs, "email", Section(report, "alert", "report/alert"));
  ReadList("Mail debug addresses", MailDebugAddrs, "email", Section(report, "debug", "report/debug"));
  // Templates are optional, so the plain child() is used: its null node makes ReadTemplates
  // return, where Section would fail the load.
  if (Program == TGwProgram::WebSync) ReadTemplates(report.child("email_template"));
}

// The only place that sets Changed to true. An interval going from 30 to 60 is entered as "***
// Sync interval: "60"" on a reload, and without the stars while FirstLoad holds.
void TGwOpt::AddEntry(const char* caption, const std::string& shown, bool differs) {
  std::string entry;
  if (differs && !FirstLoad) {
    entry = "*** ";
    Changed = true;
  }
  entry += std::string(caption) + ": \"" + shown + "\"";
  AddSummary(entry);
}

void TGwOpt::ReadStr(const char* caption, std::string& field, const char* name,
                     const pugi::xml_node& parent, bool masked) {
  std::string value = ChildText(parent, name);
  if (caption) {
    // Secrets are compared for real but never shown.
    const std::string shown = masked ? (value.empty() ? "" : kMask) : value;
    // The comparison needs the old field, so it comes before the move below. A new password is
    // marked as changed though both loads show the same mask; an empty one shows as "", which
    // tells it from one that is set.
    AddEntry(caption, shown, value != field);
  }
  field = std::move(value);
}

void TGwOpt::ReadBool(const char* caption, bool& field, const char* name,
                      const pugi::xml_node& parent) {
  const std::string text = ChildText(parent, name);
  // The match is exact and case-sensitive: "True" or "yes" gives false.
  const bool value = text == "1" || text == "true" || text == "on";
  if (caption) AddEntry(caption, OnOff(value), value != field);
  field = value;
}

void TGwOpt::ReadInt(const char* caption, int32_t& field, const char* name,
                     const pugi::xml_node& parent) {
  const std::string text = ChildText(parent, name);
  int32_t value = 0;
  std::string shown;
  if (vcl::TryStrToInt(text, value)) {
    shown = vcl::IntToStr(value);
  } else {
    // Sets the result whatever the failed conversion left in value. Bad text counts as a change
    // only if the field held a number other than 0.
    value = 0;
    shown = vcl::Format("Invalid value \"%s\" DEFAULT \"0\" used", {text});
  }
  if (caption) AddEntry(caption, shown, value != field);
  field = value;
}

void TGwOpt::ReadSeconds(const char* caption, int32_t& field, const char* name,
                         const pugi::xml_node& parent, int32_t fallback) {
  int32_t value = fallback;
  std::string shown = vcl::IntToStr(fallback);
  if (parent.child(name)) {
    const std::string text = ChildText(parent, name);
    // Zero and negative numbers convert but are refused: "0" with a fallback of 300 stores 300 and
    // shows the invalid text. By then value holds 0, which is why the other branch sets it back.
    if (vcl::TryStrToInt(text, value) && value >= 1) {
      shown = vcl::IntToStr(value);
    } else {
      value = fallback;
      shown = vcl::Format("Invalid value \"%s\" DEFAULT \"%d\" used", {text, fallback});
    }
  }
  if (caption) AddEntry(caption, shown, value != field);
  field = value;
}

void TGwOpt::ReadList(const char* caption, std::string& field, const char* name,
                      const pugi::xml_node& parent) {
  std::string value;
  bool first = true;
  for (pugi::xml_node item : parent.children(name)) {
    // A flag rather than a test for an empty value: an empty first item followed by "a" gives
    // ",a", so each element keeps its place in the list.
    if (!first) value += ",";
    value += ElementText(item);
    first = false;
  }
  if (caption) AddEntry(caption, value, value != field);
  field = std::move(value);
}

void TGwOpt::ReadTemplates(const pugi::xml_node& element) {
  if (!element) return;
  // Without this a reload would append to the previous templates. An element with no "email"
  // children leaves the list empty.
  ClearTemplates();
  for (pugi::xml_node email : element.children("email")) {
    TEMailTemplateItem item;
    // With a null caption the template texts stay out of the summary, and a changed template does
    // not set Changed.
    ReadStr(nullptr, item.Type, "type", email);
    ReadStr(nullptr, item.Subject, "subject", email);
    ReadStr(nullptr, item.Body, "body", email);
    EmailTemplates.push_back(std::move(item));
  }
}

bool TGwOpt::FindTemplate(const std::string& type, std::string& subject,
                          std::string& body) const {
  for (const TEMailTemplateItem& item : EmailTemplates) {
    if (item.Type == type) {
      subject = item.Subject;
      body = item.Body;
      return true;
    }
  }
  return false;
}

void TGwOpt::AddSummary(const std::string& entry) {
  if (entry.empty()) return;
  if (!Summary.empty()) Summary += ", ";
  Summary += entry;
}

void TGwOpt::ClearTemplates() { EmailTemplates.clear(); }
