/*
 * Holds outgoing mails in numbered files until they are sent, in a folder or, while none is set,
 * in a map under the same names. A file's extension is its state: Release turns a pending batch
 * into a ready one, Discard removes it. ReadyMails lists what is still to send and notes each
 * file's progress, which MarkDone needs to journal a sent mail and to remove the file after its
 * last one. With a folder, names and journals let a restarted program go on from there.
 */
#include "lib/MailOutbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

constexpr uint32_t kFileMode = 0600;
constexpr uint32_t kFolderMode = 0700;
constexpr size_t kSequenceDigits = 12;

const char kMagic[] = "GW-OUTBOX 1\n";
const char kReady[] = ".mail";
const char kReport[] = ".report";
const char kPending[] = ".pending";
const char kJournal[] = ".sent";
const char kDamaged[] = ".damaged";
// What the atomic write leaves behind when the process dies inside it.
const char kTemporary[] = ".tmp-";

// A spool file's name: the sequence number and one of the extensions.
bool IsSpoolName(const std::string& name, const char* extension) {
  const std::string ext = extension;
  // The exact length keeps out names with something appended, such as 000000000007.mail.damaged,
  // so a file set aside is not picked up again.
  if (name.size() != kSequenceDigits + ext.size() || !name.ends_with(ext)) return false;
  return std::all_of(name.begin(), name.begin() + kSequenceDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool IsReadyName(const std::string& name) {
  return IsSpoolName(name, kReady) || IsSpoolName(name, kReport);
}

std::string Stem(const std::string& name) { return name.substr(0, kSequenceDigits); }

std::string JournalOf(const std::string& name) { return Stem(name) + kJournal; }

// Each text as its length, ":", the bytes and a line end.
void PutField(std::string& out, const std::string& value) {
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

std::string Encode(const std::vector<TOutboxMail>& mails, const std::vector<std::string>* note) {
  std::string out = kMagic;
  if (note) {
    out += "note " + std::to_string(note->size()) + "\n";
    for (const std::string& item : *note) PutField(out, item);
  }
  for (const TOutboxMail& mail : mails) {
    out += mail.Kind == TOutboxKind::Report ? "report\n" : "user\n";
    PutField(out, mail.Recipients);
    PutField(out, mail.Subject);
    PutField(out, mail.Body);
  }
  return out;
}

// Reads the text from front to back. A failed call leaves the position where it was. The text must
// outlive the decoder, which keeps only a reference.
class Decoder {
 public:
  explicit Decoder(const std::string& text) : fText(text) {}

  bool AtEnd() const { return fPos == fText.size(); }

  bool Line(std::string& line) {
    const size_t end = fText.find('\n', fPos);
    if (end == std::string::npos) return false;
    line = fText.substr(fPos, end - fPos);
    fPos = end + 1;
    return true;
  }

  bool Field(std::string& value) {
    const size_t colon = fText.find(':', fPos);
    // At least one digit and at most 19: the largest such number, 9999999999999999999, still fits
    // in 64 bits, so a 64-bit length cannot wrap below.
    if (colon == std::string::npos || colon == fPos || colon - fPos > 19) return false;
    size_t length = 0;
    for (size_t i = fPos; i < colon; ++i) {
      if (fText[i] < '0' || fText[i] > '9') return false;
      length = length * 10 + size_t(fText[i] - '0');
    }
    // The length is checked against the rest before it is subtracted, so the unsigned difference
    // cannot wrap. In "3:abc" plus a line end, 4 bytes follow the colon, which leaves the one the
    // line end needs.
    if (length > fText.size() - colon - 1 || fText.size() - colon - 1 - length < 1) return false;
    if (fText[colon + 1 + length] != '\n') return false;
    value = fText.substr(colon + 1, length);
    fPos = colon + 2 + length;
    return true;
  }

 private:
  const std::string& fText;
  size_t fPos = 0;
};

// False for text that is cut or foreign; mails may then hold part of the file, so the result must
// be checked before they are used.
bool Decode(const std::string& text, std::vector<TOutboxMail>& mails,
            std::vector<std::string>* note) {
  Decoder in(text);
  std::string line;
  if (!in.Line(line) || line + "\n" != kMagic) return false;
  mails.clear();
  while (!in.AtEnd()) {
    if (!in.Line(line)) return false;
    if (line.starts_with("note ")) {
      size_t count = 0;
      if (std::sscanf(line.c_str() + 5, "%zu", &count) != 1) return false;
      // Items are parsed even when the caller wants no note, to get past them: Release only
      // renames a batch, so a ready file can still carry its note. Nothing is reserved for count,
      // so one that is too large fails at the first missing field.
      std::vector<std::string> items;
      for (size_t i = 0; i < count; ++i) {
        std::string item;
        if (!in.Field(item)) return false;
        items.push_back(std::move(item));
      }
      if (note) *note = std::move(items);
      continue;
    }
    if (line != "report" && line != "user") return false;
    TOutboxMail mail;
    mail.Kind = line == "report" ? TOutboxKind::Report : TOutboxKind::User;
    if (!in.Field(mail.Recipients) || !in.Field(mail.Subject) || !in.Field(mail.Body)) return false;
    mails.push_back(std::move(mail));
  }
  return true;
}

}  // namespace

bool TMailOutbox::Open(const std::string& folder) {
  fFolder.clear();
  fProgress.clear();
  std::vector<std::string> names;
  if (!folder.empty()) {
    if (!plat::MakeFolders(folder, kFolderMode) || !plat::ListFolder(folder, &names)) {
      LogFmt("ERROR: Outbox: cannot use the folder %s: %s; mails are kept in memory only",
             {folder, LastErrorText()});
      return false;
    }
    fFolder = folder;
    // The loop below raises this past the numbers found, those of damaged files and journals
    // included: with 000000000007.mail in the folder the next is 8, so a new file does not replace
    // it.
    fNextSequence = 1;
  } else {
    List(names);
  }
  for (const std::string& name : names) {
    if (name.find(kTemporary) != std::string::npos) {
      Remove(name);
      continue;
    }
    unsigned long long sequence = 0;
    if (name.size() > kSequenceDigits && std::sscanf(Stem(name).c_str(), "%llu", &sequence) == 1)
      fNextSequence = std::max(fNextSequence, sequence + 1);
  }
  // What was spooled before the folder was known goes into it, after what
  // the folder holds already; a file and its journal keep one number.
  std::map<std::string, std::string> stems;
  for (auto file = fMemory.begin(); !fFolder.empty() && file != fMemory.end();) {
    std::string& stem = stems[Stem(file->first)];
    // One new stem per old one: if 8 is next, 000000000001.mail and 000000000001.sent both move to
    // 000000000008. A file leaves memory only after its write succeeded.
    if (stem.empty()) stem = Stem(NextName(""));
    if (!Write(stem + file->first.substr(kSequenceDigits), file->second)) break;
    file = fMemory.erase(file);
  }
  return true;
}

std::string TMailOutbox::Path(const std::string& name) const {
  return fFolder.empty() ? name : fFolder + "/" + name;
}

bool TMailOutbox::Failed(const char* action, const std::string& name) {
  LogFmt("ERROR: Outbox: cannot %s %s: %s", {action, Path(name), LastErrorText()});
  return false;
}

bool TMailOutbox::List(std::vector<std::string>& names) {
  names.clear();
  if (fFolder.empty()) {
    for (const auto& file : fMemory) names.push_back(file.first);
    return true;
  }
  return plat::ListFolder(fFolder, &names) || Failed("list", "");
}

bool TMailOutbox::Read(const std::string& name, std::string& content) {
  if (fFolder.empty()) {
    const auto file = fMemory.find(name);
    if (file == fMemory.end()) return false;
    content = file->second;
    return true;
  }
  return plat::ReadFile(Path(name), &content) || Failed("read", name);
}

bool TMailOutbox::Write(const std::string& name, const std::string& content) {
  if (fFolder.empty()) {
    fMemory[name] = content;
    return true;
  }
  // The atomic write matters where a file is replaced, as SpoolReport does: dying midway must not
  // lose the report already waiting.
  return plat::WriteFile(Path(name), content, kFileMode, plat::FileWrite::kAtomic) ||
         Failed("write", name);
}

bool TMailOutbox::Append(const std::string& name, const std::string& content) {
  if (fFolder.empty()) {
    fMemory[name] += content;
    return true;
  }
  const plat::UniqueFd fd = plat::OpenAppendFile(Path(name), kFileMode, false);
  return (fd.valid() && plat::WriteAll(fd, content)) || Failed("write", name);
}

bool TMailOutbox::Rename(const std::string& from, const std::string& to) {
  if (fFolder.empty()) {
    auto file = fMemory.extract(from);
    if (file.empty()) return false;
    file.key() = to;
    fMemory.insert(std::move(file));
    return true;
  }
  return plat::RenameFile(Path(from), Path(to)) || Failed("rename", from);
}

bool TMailOutbox::Remove(const std::string& name) {
  if (fFolder.empty()) return fMemory.erase(name) > 0;
  return plat::RemoveFile(Path(name)) || Failed("remove", name);
}

bool TMailOutbox::Load(const std::string& name, std::vector<TOutboxMail>& mails,
                       std::vector<std::string>* note) {
  std::string content;
  // A file that cannot be read keeps its name for a later try; only one that was read and fails to
  // decode is renamed.
  if (!Read(name, content)) return false;
  if (Decode(content, mails, note)) return true;
  LogFmt("ERROR: Outbox: damaged file %s set aside", {Path(name)});
  Rename(name, name + kDamaged);
  return false;
}

// The number is used up even if the write then fails; a gap does no harm. Zero padding makes the
// order of names the order of numbers.
std::string TMailOutbox::NextName(const char* extension) {
  char stem[32];
  std::snprintf(stem, sizeof stem, "%0*llu", int(kSequenceDigits), fNextSequence++);
  return stem + std::string(extension);
}

bool TMailOutbox::Spool(const std::vector<TOutboxMail>& mails) {
  if (mails.empty()) return true;
  return Write(NextName(kReady), Encode(mails, nullptr));
}

bool TMailOutbox::SpoolReport(const TOutboxMail& report) {
  std::vector<std::string> names;
  List(names);
  std::set<std::string> names_set(names.begin(), names.end());
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    // A journal means mails of this file were marked done, and text added to such a mail would not
    // go out.
    if (!IsSpoolName(*name, kReport) || names_set.count(JournalOf(*name))) continue;
    std::vector<TOutboxMail> mails;
    if (!Load(*name, mails, nullptr) || mails.size() != 1) continue;
    TOutboxMail& joined = mails[0];
    if (joined.Recipients != report.Recipients || joined.Subject != report.Subject) continue;
    joined.Body += report.Body;
    return Write(*name, Encode(mails, nullptr));
  }
  return Write(NextName(kReport), Encode({report}, nullptr));
}

std::string TMailOutbox::SpoolPending(const std::vector<TOutboxMail>& mails,
                                      const std::vector<std::string>& note) {
  const std::string name = NextName(kPending);
  // The name is the caller's handle for Release or Discard. Empty means the write failed, and both
  // take an empty name as nothing to do.
  return Write(name, Encode(mails, &note)) ? name : std::string();
}

bool TMailOutbox::Release(const std::string& batch) {
  if (batch.empty()) return true;
  return Rename(batch, Stem(batch) + kReady);
}

bool TMailOutbox::Discard(const std::string& batch) {
  if (batch.empty()) return true;
  return Remove(batch);
}

std::vector<TOutboxBatch> TMailOutbox::PendingBatches() {
  std::vector<TOutboxBatch> batches;
  std::vector<std::string> names;
  List(names);
  for (const std::string& name : names) {
    if (!IsSpoolName(name, kPending)) continue;
    TOutboxBatch batch{name, {}};
    std::vector<TOutboxMail> mails;
    if (Load(name, mails, &batch.Note)) batches.push_back(std::move(batch));
  }
  return batches;
}

std::vector<TOutboxEntry> TMailOutbox::ReadyMails() {
  std::vector<TOutboxEntry> entries;
  std::vector<std::string> names;
  List(names);
  const std::set<std::string> present(names.begin(), names.end());
  fProgress.clear();
  for (const std::string& name : names) {
    // A journal whose file is gone: the process died after removing it.
    if (IsSpoolName(name, kJournal) && !present.count(Stem(name) + kReady) &&
        !present.count(Stem(name) + kReport)) {
      Remove(name);
      continue;
    }
    if (!IsReadyName(name)) continue;
    std::vector<TOutboxMail> mails;
    if (!Load(name, mails, nullptr)) continue;
    std::set<size_t> done;
    std::string journal;
    // Each journal line is the index of a finished mail: 0 and 2 for a file of three leave only
    // mail 1 to return.
    if (present.count(JournalOf(name)) && Read(JournalOf(name), journal)) {
      for (size_t at = 0; at < journal.size();) {
        size_t end = journal.find('\n', at);
        if (end == std::string::npos) break;  // a line cut by a crash
        done.insert(size_t(std::strtoull(journal.c_str() + at, nullptr, 10)));
        at = end + 1;
      }
    }
    size_t left = 0;
    for (size_t i = 0; i < mails.size(); ++i) {
      if (done.count(i)) continue;
      // The index is the place in the file, not among the mails left, so it means the same in the
      // journal.
      entries.push_back(TOutboxEntry{name, i, std::move(mails[i])});
      ++left;
    }
    // True when the process died between the last journal line and the removal, which is finished
    // here, and also for a file holding no mails.
    if (left == 0) {
      Remove(name);
      if (present.count(JournalOf(name))) Remove(JournalOf(name));
      continue;
    }
    fProgress[name] = {mails.size(), std::move(done)};
  }
  return entries;
}

bool TMailOutbox::MarkDone(const TOutboxEntry& entry) {
  auto progress = fProgress.find(entry.File);
  // ReadyMails must have listed the file before; once its last mail is marked, the file is unknown
  // here again.
  if (progress == fProgress.end()) return false;
  // These are references into the table entry and must not be used after the erase calls below.
  auto& [total, done] = progress->second;
  if (total == 1) {
    // A file of one mail needs no journal: removing it is the record.
    fProgress.erase(progress);
    return Remove(entry.File);
  }
  // If this fails the mail stays unrecorded and ReadyMails returns it again: it may go out twice
  // rather than be lost.
  if (!Append(JournalOf(entry.File), std::to_string(entry.Index) + "\n")) return false;
  done.insert(entry.Index);
  if (done.size() < total) return true;
  fProgress.erase(progress);
  // The file goes first: dying between the two removals leaves a lone journal, which ReadyMails
  // clears, while the other order would leave a file whose mails all look unsent.
  const bool removed = Remove(entry.File);
  return Remove(JournalOf(entry.File)) && removed;
}
