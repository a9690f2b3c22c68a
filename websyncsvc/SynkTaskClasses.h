// The task types of a synchronisation process, one class per configuration
// type. SQL tasks turn query results into output sections, the web task
// posts them and receives the site's answer, the section tasks read
// sections of that answer and apply them to the database row by row.
//
// A task that fails logs and reports through the process's
// HandleTaskException; its outcome is then failure unless said otherwise.
#pragma once

#include <string>

#include "websyncsvc/StringParams.h"
#include "websyncsvc/SyncTaskBase.h"

class TSyncClient;
class TCsvData;

// "web": posts the form fields of "params" and the process's output
// sections (file part "sections", "data.txt") to the site; the answer
// becomes the process's input. An HTTP error fails the task and leaves
// the input empty.
class TStRequest : public TSyncTaskBase {
 public:
  TStRequest(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStRequest"; }
  bool Execute() override;

 private:
  void OnResponse(TSyncClient& client);

  TStringParams fParams;
};

// "comment": logs its name between two empty lines.
class TStComment : public TSyncTaskBase {
 public:
  using TSyncTaskBase::TSyncTaskBase;
  const char* ClassName() const override { return "TStComment"; }
  bool Execute() override;
};

// "sql": the query with the process variables substituted; with a section
// name its rows become that output section, else it is executed.
class TStCallSql : public TSyncTaskBase {
 public:
  using TSyncTaskBase::TSyncTaskBase;
  const char* ClassName() const override { return "TStCallSql"; }
  bool Execute() override;
};

// "var_read": sets "#name#" to value for every record of the input
// section; an empty section fails.
class TStReadInVar : public TSyncTaskBase {
 public:
  using TSyncTaskBase::TSyncTaskBase;
  const char* ClassName() const override { return "TStReadInVar"; }
  bool Execute() override;
};

// "var_set": sets the variables of "params".
class TStSetVar : public TSyncTaskBase {
 public:
  TStSetVar(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStSetVar"; }
  bool Execute() override;

 private:
  TStringParams fParams;
};

// "clear": empties the input ("in") and/or the output sections ("out").
class TStClearData : public TSyncTaskBase {
 public:
  TStClearData(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStClearData"; }
  bool Execute() override;

 private:
  bool fClearIn = false;
  bool fClearOut = false;
};

// "section_sql": runs the query once per record of the input section, the
// record's columns substituted as "#column#".
class TStSectionParseSql : public TSyncTaskBase {
 public:
  TStSectionParseSql(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStSectionParseSql"; }
  bool Execute() override;

 protected:
  bool fWriteSection = false;
  bool fCheckOnly = false;

 private:
  void ApplyRecords(TCsvData& data);
  void CheckSection(TCsvData& data);
};

// "section_sql_section": as "section_sql", with the rows of every record's
// query appended to one output section of the same name.
class TStSectionParseSqlSection : public TStSectionParseSql {
 public:
  TStSectionParseSqlSection(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStSectionParseSqlSection"; }
};

// "section_check": reports the one "result" value of the input section;
// only a missing section fails.
class TStSectionCheck : public TStSectionParseSql {
 public:
  TStSectionCheck(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStSectionCheck"; }
};

// "transaction": not supported; fails at once.
class TStTransaction : public TSyncTaskBase {
 public:
  using TSyncTaskBase::TSyncTaskBase;
  const char* ClassName() const override { return "TStTransaction"; }
  bool Execute() override;
};

// "opt_email": replaces the user-mail recipients by the records
// (msg_type, account_id, email) of the input section.
class TStMailOptions : public TSyncTaskBase {
 public:
  using TSyncTaskBase::TSyncTaskBase;
  const char* ClassName() const override { return "TStMailOptions"; }
  bool Execute() override;
};

// "kesto_alerts": mails every unsent row of dorvik.sync_kesto_journal to
// the addresses of "emails" and marks each sent one; never fails.
class TStKestoAlerts : public TSyncTaskBase {
 public:
  TStKestoAlerts(TSyncProcBase& process, const TSyncTaskConfig& config);
  const char* ClassName() const override { return "TStKestoAlerts"; }
  bool Execute() override;

 private:
  std::string fRecipients;  // comma-joined
};
