/*
 * Builds the texts of partner requests and keeps copies of texts on disk. LoadResourceText
 * supplies a template, and the template functions pass it with name and value pairs to Fill, which
 * escapes each value as it goes in. SaveDumpFile and SaveEmailFile write what they are given, so a
 * caller that wants passwords hidden applies MaskPassword first. AddAuditFields and
 * TryDecimalToInt serve the job mapping instead.
 */
#include "bookfeedsvc/KESTOGwFuncs.h"

#include <utility>
#include <vector>

#include "bookfeedsvc/AppConsts.h"
#include "bookfeedsvc/KestoResources.h"
#include "bookfeedsvc/SqlBuilder.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivRegOptions.h"
#include "kivlib/kivUtils.h"
#include "net/SecretMask.h"
#include "net/XmlEscape.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/process_args.h"
#include "vcl/FilePaths.h"
#include "vcl/FloatText.h"
#include "vcl/FormatSettings.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// Dumps and mail copies may hold customer data.
constexpr uint32_t kCopyFolderMode = 0700;
constexpr uint32_t kCopyFileMode = 0600;

using Placeholders = std::vector<std::pair<std::string_view, std::string>>;

// `tmpl` with every placeholder replaced by its value, XML-escaped, in one
// left-to-right pass.
std::string Fill(std::string_view tmpl, const Placeholders& values) {
  std::string out;
  out.reserve(tmpl.size());
  size_t pos = 0;
  while (pos < tmpl.size()) {
    const Placeholders::value_type* found = nullptr;
    // Comparisons are made only at a "[", so each placeholder name has to begin with one.
    if (tmpl[pos] == '[') {
      for (const auto& value : values) {
        if (tmpl.substr(pos, value.first.size()) == value.first) {
          found = &value;
          break;
        }
      }
    }
    if (found == nullptr) {
      // Whatever matches no name is copied character by character, so an unknown "[X]" stays in
      // the text.
      out += tmpl[pos++];
      continue;
    }
    // Escaping happens on insertion: "<id>[JOBID]</id>" with the value "A&B" becomes
    // "<id>A&amp;B</id>". The position then moves past the placeholder in the template, not in the
    // output.
    out += net::XmlEscape(found->second);
    pos += found->first.size();
  }
  return out;
}

// Scans left to right and does not look at replaced text again, so turning pairs of blanks into
// one makes three blanks out of five. The search text must not be empty, or the position would
// stop advancing.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos);
  text = std::move(out);
}

// The folder `name` beside the program, made when missing.
std::string CopyFolder(const std::string& name) {
  const std::string folder = vcl::ExtractFilePath(plat::ProgramPath()) + name;
  plat::MakeFolder(folder, kCopyFolderMode);  // it may be there already
  // The separator is included, so callers append a file name directly.
  return folder + "/";
}

}  // namespace

bool LoadResourceText(const std::string& name, std::string& text, bool compact) {
  for (size_t i = 0; i < KestoResourcesCount; ++i) {
    // An empty entry is passed over like one with another name, and the search continues.
    if (KestoResources[i].Name != name || KestoResources[i].Bytes.empty()) continue;
    text = KestoResources[i].Bytes;
    if (compact) {
      // Order matters, because the line breaks must be blanks before pairs are reduced. "a", CR,
      // LF, TAB, "b" first becomes "a" and "b" with three blanks between them, then with two.
      ReplaceAll(text, "\r", " ");
      ReplaceAll(text, "\n", " ");
      ReplaceAll(text, "\t", " ");
      ReplaceAll(text, "  ", " ");
    }
    return true;
  }
  LogFmt("ERROR: Failed to load resouce \"%s\"", {name});
  return false;
}

std::string DateTimeToStampText(vcl::TDateTime stamp) { return vcl::FormatDateTime("dd/mm/yyyy hh:nn:ss", stamp); }

std::string FillRequestTemplate(std::string_view tmpl, const std::string& transCode, vcl::TDateTime dateStamp) {
  const std::string user = RegOptions->GetString("KestoUserID");
  const std::string password = RegOptions->GetString("KestoPassword");
  const std::string supplier = RegOptions->GetString("KestoSupplier");
  if (dateStamp != 0 && tmpl.find("[DATESTAMP]") == std::string_view::npos)
    LogFmt("DateStamp specified but not found in template \"%s\"", {tmpl});
  return Fill(tmpl, {{"[DATESTAMP]", DateTimeToStampText(dateStamp)},
                     {"[USERID]", user},
                     {"[PASSWORD]", password},
                     {"[SUPPLIER]", supplier},
                     {"[TRANSCODE]", transCode}});
}

std::string FillJobTemplate(std::string_view tmpl, const std::string& jobId, const std::string& action,
                            const std::string& errorCode, const std::string& errorDesc) {
  return Fill(tmpl, {{"[JOBID]", jobId}, {"[ACTION]", action}, {"[ERRORCODE]", errorCode}, {"[ERRORDESC]", errorDesc}});
}

std::string FloatToText(double value) {
  return vcl::floattext::General(value, 15, vcl::FormatSettings().DecimalSeparator, 0);
}

std::string FillCloseTemplate(std::string_view tmpl, const std::string& reason, const TCloseAmounts& amounts) {
  // Zero amounts are not left out; their elements receive "0".
  return Fill(tmpl, {{"[ORIGINALQUOTE]", FloatToText(amounts.OriginalQuote)},
                     {"[EXTWAITING]", FloatToText(amounts.ExtWaiting)},
                     {"[EXTPARKING]", FloatToText(amounts.ExtParking)},
                     {"[EXTTOLLS]", FloatToText(amounts.ExtTolls)},
                     {"[EXTAMENDMENT]", FloatToText(amounts.ExtAmendment)},
                     {"[EXTPHONE]", FloatToText(amounts.ExtPhone)},
                     {"[EXTCANCELLATION]", FloatToText(amounts.ExtCancellation)},
                     {"[EXTREASON]", reason}});
}

std::string MaskPassword(std::string_view text) {
  static constexpr std::string_view kOpen = "<Password>";
  static constexpr std::string_view kClose = "</Password>";
  std::string out;
  size_t pos = 0;
  for (size_t open; (open = text.find(kOpen, pos)) != std::string_view::npos;) {
    const size_t content = open + kOpen.size();
    const size_t close = text.find(kClose, content);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, content - pos));
    out += net::kSecretMask;
    // Continues at the closing tag, not after it, so the next append copies the tag.
    // "<Password>abc</Password>" yields the opening tag, the mask, then the closing tag.
    pos = close;
  }
  out.append(text.substr(pos));
  return out;
}

void SaveDumpFile(const std::string& name, const std::string& text, bool stamped) {
  const std::string prefix = stamped ? vcl::FormatDateTime("yyyy_mm_dd_hh_nn_ss__", vcl::Now()) : "";
  StringToFile(text, CopyFolder("dump") + prefix + name);
}

std::string SaveEmailFile(const std::string& name, const std::string& text) {
  const std::string folder = CopyFolder("email");
  const std::string base = vcl::ChangeFileExt(name, "");
  const std::string ext = vcl::ExtractFileExt(name);
  // Attempt -1 tries the plain name and 0 to 999 the numbered ones: "alert.eml", then
  // "alert_000.eml", "alert_001.eml" and so on.
  for (int attempt = -1; attempt < 1000; ++attempt) {
    const std::string path =
        folder + (attempt < 0 ? name : base + vcl::Format("_%3.3d", {attempt}) + ext);
    // Made anew, never replacing: two copies within one second both stay.
    plat::UniqueFd file = plat::CreateNewFile(path, kCopyFileMode);
    if (file.valid()) return plat::WriteAll(file, text) ? path : "";
    // Only a name already taken is worth another attempt; any other error ends the search at once.
    if (plat::GetLastError() != plat::ERROR_FILE_EXISTS) return "";
  }
  return "";
}

void AddAuditFields(TSqlBuilder& builder) {
  // The last argument tells whether the text is quoted. GETDATE() has to stay an SQL expression
  // for the database to evaluate, while the user id is a string literal.
  builder.AddStr("stamp_updt_dz", "GETDATE()", false);
  builder.AddStr("user_id_updt", "KESTO_GATEWAY", true);
  builder.AddStr("stamp_add_dz", "GETDATE()", false);
  builder.AddStr("user_id_add", "KESTO_GATEWAY", true);
}

bool TryDecimalToInt(std::string_view text, int32_t& number) {
  // The digit check comes first because VCL integer parsing also accepts forms such as "$1F". A
  // lone "-" has no digits and fails. "2147483648" passes the check and is left to TryStrToInt,
  // which refuses it as beyond 32 bits.
  const std::string_view digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return vcl::TryStrToInt(text, number);
}
