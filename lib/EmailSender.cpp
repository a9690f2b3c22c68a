// Collecting: the reports, the recipient entries and the user mails made
// from the web site's messages. Sending is in EmailSenderSmtp.cpp.
#include "lib/EmailSender.h"

#include <algorithm>

#include "kivlib/kivLogs.h"
#include "net/SmtpClient.h"
#include "net/UrlDecode.h"
#include "vcl/StringList.h"

namespace {

const char kEntryEnd[] = "\r\n\r\n";
const char kMessageGap[] = "\r\n\r\n\r\n";

// The values a user message carries after its "###".
struct TUserMessageItems {
  std::string AccountId;
  std::string AccountName;
  std::string MsgCode;
  std::string DorvikId;
  std::string RefNum;
};

// Splits the comma text into name=value items; only the account name is form-decoded, the other
// values are used as they stand.
TUserMessageItems ReadUserMessageItems(const std::string& items_text) {
  vcl::TStringList items;
  items.SetCommaText(items_text);
  TUserMessageItems result;
  result.AccountId = items.Value("account_id");
  result.AccountName = net::UrlDecodeFormValue(items.Value("account_name"));
  result.MsgCode = items.Value("msg_code");
  result.DorvikId = items.Value("dorvik_id");
  result.RefNum = items.Value("ref_num");
  return result;
}

// Replaces the placeholders in one pass, so that a replacement text that
// itself looks like a placeholder stays as it is.
std::string FillTemplate(const std::string& text, const TUserMessageItems& items,
                         const std::string& mail_name) {
  const std::pair<const char*, const std::string*> placeholders[] = {
      {"#account_id#", &items.AccountId}, {"#account_name#", &items.AccountName},
      {"#dorvik_ref#", &items.DorvikId},  {"#online_ref#", &items.RefNum},
      {"#name#", &mail_name},
  };
  std::string out;
  size_t pos = 0;
  // Each position either consumes a whole placeholder or copies one character. In "##name#" the
  // first "#" matches nothing and is copied, then "#name#" is replaced. An unknown placeholder
  // therefore stays in the text.
  while (pos < text.size()) {
    bool replaced = false;
    if (text[pos] == '#') {
      for (const auto& [name, value] : placeholders) {
        if (text.compare(pos, std::char_traits<char>::length(name), name) == 0) {
          out += *value;
          pos += std::char_traits<char>::length(name);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

}  // namespace

TEMailUserMessages::TEMailUserMessages(TGwOpt& options, TDebugDump& dumper)
    : fOptions(options), fDumper(dumper) {
  if (options.Program == TGwProgram::CardPay) Log("TEMailUserMessages");
}

// Defined here because the header only forward-declares net::SmtpClient, and destroying the
// unique_ptr needs the complete type.
TEMailUserMessages::~TEMailUserMessages() = default;

// The member pointer picks which report grows. Text and terminator are appended under one lock, so
// entries from two threads cannot interleave.
void TEMailUserMessages::AppendReport(std::string TEMailUserMessages::*report,
                                      const std::string& text) {
  vcl::MutexLock guard(fReportLock);
  this->*report += text;
  this->*report += kEntryEnd;
}

void TEMailUserMessages::AddError(const std::string& text) {
  AppendReport(&TEMailUserMessages::fErrorReport, text);
}

void TEMailUserMessages::AddErrorMessage(const std::string& text) { AddError(text); }

void TEMailUserMessages::AddDebug(const std::string& text) {
  AppendReport(&TEMailUserMessages::fDebugReport, text);
}

// Returns a copy made while the lock is held, so later appends do not affect the caller's text.
std::string TEMailUserMessages::ErrorReport() const {
  vcl::MutexLock guard(fReportLock);
  return fErrorReport;
}

std::string TEMailUserMessages::DebugReport() const {
  vcl::MutexLock guard(fReportLock);
  return fDebugReport;
}

void TEMailUserMessages::AddRecipient(const std::string& msg_type, const std::string& account,
                                      const std::string& address) {
  fRecipients.push_back(TEMailItem{msg_type, account, address});
}

void TEMailUserMessages::ClearRecipients() { fRecipients.clear(); }

bool TEMailUserMessages::AddUserMessage(const std::string& kind, const std::string& message) {
  // "e" is tested first, so a kind such as "we" counts as "e". The kind must be stored before
  // parsing, which filters the recipients by it; a rejected kind leaves the previous one in place.
  if (kind.find('e') != std::string::npos)
    fCurrentKind = "e";
  else if (kind.find('w') != std::string::npos)
    fCurrentKind = "w";
  else
    return false;
  ParseUserMessage(message);
  return true;
}

void TEMailUserMessages::ParseUserMessage(const std::string& message) {
  const size_t marker = message.find("###");
  if (marker == std::string::npos) {
    fUserErrors += message + kMessageGap + kEntryEnd;
    return;
  }
  // Skips the three marker characters; a marker at the very end leaves an empty item text.
  const TUserMessageItems items = ReadUserMessageItems(message.substr(marker + 3));

  std::vector<std::string> addresses;
  for (const TEMailItem& entry : fRecipients) {
    // An entry must pass both the kind and the account test. For kind "e" and account 17, entries
    // ("a", "0") and ("e", "17") pass, while ("w", "17") and ("e", "18") do not.
    if (entry.MsgType != "a" && entry.MsgType != fCurrentKind) continue;
    if (entry.Account != "0" && entry.Account != items.AccountId) continue;
    // One address may match through several entries but is listed once, in the order first met.
    // The comparison is exact, so a different letter case counts as another address.
    if (std::find(addresses.begin(), addresses.end(), entry.Address) == addresses.end())
      addresses.push_back(entry.Address);
  }

  std::string subject;
  std::string body;
  const bool found = fOptions.FindTemplate(items.MsgCode, subject, body);
  subject = FillTemplate(subject, items, fOptions.MailName);
  // The original message is added after the template is filled, so placeholder-like text inside it
  // is left alone.
  body = FillTemplate(body, items, fOptions.MailName) + kMessageGap + message;

  // Only a template with at least one matching address gives a mail. With a template but no
  // address, the filled subject and body go to the user errors; with no template, the message
  // leads the entry and the subject is not used.
  if (found && !addresses.empty()) {
    std::string list;
    for (const std::string& address : addresses) {
      // The comma goes before every address but the first, giving one mail to all of them.
      if (!list.empty()) list += ",";
      list += address;
    }
    QueueUserMail(list, subject, body);
  } else if (found) {
    fUserErrors += subject + kEntryEnd + body + kEntryEnd;
  } else {
    fUserErrors += message + kMessageGap + body + kEntryEnd;
  }
}

void TEMailUserMessages::QueueUserMail(const std::string& recipients, const std::string& subject,
                                       const std::string& body) {
  // The three lists run in parallel: the same index in each describes one mail, so they must grow
  // and be emptied together.
  fMailBodies.push_back(body);
  fMailSubjects.push_back(subject);
  fMailRecipients.push_back(recipients);
}
