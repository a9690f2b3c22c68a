// The options object of websyncsvc and cardpaysvc: reads the "params"
// element of the XML options file, remembers every value and logs one
// summary line per load, marking the values that changed since the previous
// load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

// The two programs read different option tables.
enum class TGwProgram { WebSync, CardPay };

// One e-mail template of websyncsvc, looked up by its type.
struct TEMailTemplateItem {
  std::string Type;
  std::string Subject;
  std::string Body;
};

class TGwOpt {
 public:
  // What the summary shows in place of a secret that is not empty.
  static constexpr const char* kMask = "********";

  explicit TGwOpt(TGwProgram program = TGwProgram::WebSync);

  // Reads every option of the program's table from `params` and logs
  // "Setting sys options", the summary and "Setting sys options Success" (or
  // "Failure"). A missing section ends the reading and gives false, with
  // LoadFailure naming it; the values read before it are kept.
  bool LoadFromXml(const pugi::xml_node& params);

  // Readers. A null `caption` reads without a summary entry or change mark.
  // A missing element reads as "", OFF or 0.
  void ReadStr(const char* caption, std::string& field, const char* name,
               const pugi::xml_node& parent, bool masked = false);
  void ReadBool(const char* caption, bool& field, const char* name, const pugi::xml_node& parent);
  void ReadInt(const char* caption, int32_t& field, const char* name,
               const pugi::xml_node& parent);
  // A number of seconds, at least 1. A missing element reads as
  // `fallback`; any other text that is no such number gives `fallback` and
  // shows "Invalid value "%s" DEFAULT "<fallback>" used".
  void ReadSeconds(const char* caption, int32_t& field, const char* name,
                   const pugi::xml_node& parent, int32_t fallback);
  // All child elements `name` of `parent`, joined with ",".
  void ReadList(const char* caption, std::string& field, const char* name,
                const pugi::xml_node& parent);

  // Replaces the templates by the "email" children of `element`; a null
  // element keeps the current ones.
  void ReadTemplates(const pugi::xml_node& element);
  // The first template of exactly this type; outputs untouched when none.
  bool FindTemplate(const std::string& type, std::string& subject, std::string& body) const;
  // Appends an entry to Summary, after ", " unless it is the first.
  void AddSummary(const std::string& entry);
  void ClearTemplates();

  const TGwProgram Program;

  // The option fields, Summary, Changed and FirstLoad are written only by
  // LoadFromXml: by the program's start-up on the main thread, then by the
  // engine thread when it reloads the file between runs; the engine thread
  // reads them.
  std::string ServiceName;
  std::string ServiceTitle;
  std::string ServiceDescription;
  std::string DbDatabase;
  std::string DbFile;
  std::string DbServer;
  std::string DbUser;
  std::string DbPass;
  std::string DbVersion;
  bool DbTransactions = false;
  std::string DbCcKey;  // cardpaysvc
  std::string DbOnError;
  std::string MerrowServer;  // cardpaysvc
  std::string MerrowUser;    // cardpaysvc
  std::string MerrowPass;    // cardpaysvc
  std::string MerrowPspid;   // cardpaysvc
  std::string Website;       // websyncsvc
  // The web task's time-outs in seconds (websyncsvc): connecting (name,
  // connection and TLS), and a transfer moving less than 1 byte/s for so
  // long (also while the site has not begun to answer).
  static constexpr int32_t kDefaultWebConnectTimeout = 30;
  static constexpr int32_t kDefaultWebStallTimeout = 300;
  int32_t WebConnectTimeout = kDefaultWebConnectTimeout;
  int32_t WebStallTimeout = kDefaultWebStallTimeout;
  std::string PipeName;
  bool ManualMode = false;
  int32_t SyncInterval = 0;
  std::string SyncConfigFile;  // websyncsvc
  std::string LogFile;
  std::string DumpDir;
  std::string DumpDatePref;
  std::string MailHost;
  std::string MailPort;
  int32_t MailAuthType = 0;
  std::string MailUser;
  std::string MailPass;
  std::string MailHelo;
  bool MailTrace = false;
  std::string MailFrom;
  std::string MailName;
  std::string MailReplyTo;
  std::string MailAlertAddrs;
  std::string MailDebugAddrs;
  std::vector<TEMailTemplateItem> EmailTemplates;  // websyncsvc

  std::string Summary;
  bool Changed = false;
  bool FirstLoad = true;
  // Why the last load failed ("Missing section report/smtp"); "" after one
  // that succeeded.
  std::string LoadFailure;

 private:
  void ReadTable(const pugi::xml_node& params);
  void ReadReport(const pugi::xml_node& params);
  // Adds "caption: "shown"" to the summary, marked when the value changed.
  void AddEntry(const char* caption, const std::string& shown, bool differs);
};
