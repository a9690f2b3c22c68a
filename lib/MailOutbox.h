// TMailOutbox: the durable queue of the mails a service sends. A mail is a
// file in the service's own spool folder before it goes out, and its file
// goes only once the server has accepted it, so neither a crash nor a mail
// server that is down loses a mail; a crash can send again only the one
// mail that was in flight.
//
// The folder holds (files 0600, each written whole to a temporary file and
// renamed; the folder is made 0700):
//   NNNNNNNNNNNN.mail     ready mails, one or more, sent in file order
//   NNNNNNNNNNNN.report   one ready report mail, which later report text
//                         with the same recipients and subject joins
//   NNNNNNNNNNNN.pending  a batch that goes out only once released (it
//                         then becomes .mail) or is removed when discarded;
//                         it keeps a note for deciding after a crash
//   NNNNNNNNNNNN.sent     the journal of a ready file: the numbers of its
//                         mails that are done, one a line
//   NAME.damaged          a file that could not be read, set aside
// NNN... is a sequence number: mails go out in the order they were spooled.
//
// Without a folder (none given, or one that cannot be made) the files are
// kept in memory: nothing survives the process, nothing is lost while it
// runs.
//
// Failures are logged here ("ERROR: Outbox: ..." with the file and the
// system's reason) and answered with false.
//
// Not thread-safe: the engine thread uses it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A report stays in the outbox when the server refuses it; a user mail that
// the server refuses for good is dropped.
enum class TOutboxKind { Report, User };

struct TOutboxMail {
  TOutboxKind Kind = TOutboxKind::User;
  std::string Recipients;  // comma-separated
  std::string Subject;
  std::string Body;
};

// One ready mail and where it stands.
struct TOutboxEntry {
  std::string File;
  size_t Index = 0;
  TOutboxMail Mail;
};

// A batch left pending: its name and its note.
struct TOutboxBatch {
  std::string Name;
  std::vector<std::string> Note;
};

class TMailOutbox {
 public:
  // Uses `folder`, made with mode 0700 when missing; "" keeps the files in
  // memory. False (the files then in memory) when the folder cannot be made
  // or read. Files left in it stay and go out as any other.
  bool Open(const std::string& folder);
  // The folder in use; "" in memory.
  const std::string& Folder() const { return fFolder; }

  // Spools ready mails as one file.
  bool Spool(const std::vector<TOutboxMail>& mails);
  // Adds `report` to the newest ready report file of the same recipients and
  // subject that nothing has been sent of (its body appended), else spools
  // it as a report file of its own.
  bool SpoolReport(const TOutboxMail& report);
  // Spools `mails` as a pending batch that goes out only after Release;
  // `note` is kept with it (PendingBatches). The batch's name, "" when it
  // could not be written.
  std::string SpoolPending(const std::vector<TOutboxMail>& mails,
                           const std::vector<std::string>& note);
  // Makes a pending batch ready, or removes it. An empty name does nothing.
  bool Release(const std::string& batch);
  bool Discard(const std::string& batch);
  // The batches still pending, oldest first (after a crash: those whose
  // fate the caller must decide).
  std::vector<TOutboxBatch> PendingBatches();

  // The ready mails not done yet, in the order they go out.
  std::vector<TOutboxEntry> ReadyMails();
  // Records that `entry` (from the last ReadyMails) is done, accepted by the
  // server or dropped; a file whose mails are all done is removed.
  bool MarkDone(const TOutboxEntry& entry);

 private:
  std::string Path(const std::string& name) const;
  bool List(std::vector<std::string>& names);
  bool Read(const std::string& name, std::string& content);
  bool Write(const std::string& name, const std::string& content);
  bool Append(const std::string& name, const std::string& content);
  bool Rename(const std::string& from, const std::string& to);
  bool Remove(const std::string& name);
  // Reads a spool file; a damaged one is set aside and gives false.
  bool Load(const std::string& name, std::vector<TOutboxMail>& mails,
            std::vector<std::string>* note);
  std::string NextName(const char* extension);
  bool Failed(const char* action, const std::string& name);

  std::string fFolder;
  unsigned long long fNextSequence = 1;
  std::map<std::string, std::string> fMemory;  // the files without a folder
  // Of the files ReadyMails read: how many mails, which are done.
  std::map<std::string, std::pair<size_t, std::set<size_t>>> fProgress;
};
