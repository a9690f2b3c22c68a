// What the partner requests are made of: the templates the program
// carries, the filling of their placeholders, the number and date texts,
// and the copies kept beside the program (request and response dumps,
// alert mails).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/DateTime.h"

// The template `name` (a file of bookfeedsvc/res/) into `text`, byte for
// byte. With `compact`, CR, LF and TAB then each become a blank and every
// pair of blanks one blank, in that order and in one pass each (so a run of
// blanks is halved, not collapsed). A missing or empty template logs
// "ERROR: Failed to load resouce "<name>"" and gives false.
bool LoadResourceText(const std::string& name, std::string& text, bool compact);

// "dd/mm/yyyy hh:nn:ss", "/" and ":" being the process's date and time
// separators.
std::string DateTimeToStampText(vcl::TDateTime stamp);

// The template with "[DATESTAMP]" (the date stamp's text, also for a stamp
// of 0), "[USERID]", "[PASSWORD]", "[SUPPLIER]" (the options KestoUserID,
// KestoPassword, KestoSupplier) and "[TRANSCODE]" replaced wherever they
// stand. A stamp other than 0 for a template without "[DATESTAMP]" is
// logged with the whole template.
std::string FillRequestTemplate(std::string_view tmpl, const std::string& transCode, vcl::TDateTime dateStamp);
// The template with "[JOBID]", "[ACTION]", "[ERRORCODE]" and "[ERRORDESC]"
// replaced.
std::string FillJobTemplate(std::string_view tmpl, const std::string& jobId, const std::string& action,
                            const std::string& errorCode, const std::string& errorDesc);

// The amounts of a close-booking request, in the order of its elements.
struct TCloseAmounts {
  double OriginalQuote = 0;
  double ExtWaiting = 0;
  double ExtParking = 0;
  double ExtTolls = 0;
  double ExtAmendment = 0;
  double ExtPhone = 0;
  double ExtCancellation = 0;
};

// Up to 15 significant digits, the process's decimal separator (".", set
// by the later build; the machine's in the earlier one), no trailing zeros:
// 40 gives "40", 12.5 "12.5", 0 "0"; an exponent for very large or small
// values ("1E20").
std::string FloatToText(double value);
// The template with the seven amount placeholders ("[ORIGINALQUOTE]" to
// "[EXTCANCELLATION]") replaced by FloatToText of the amounts and
// "[EXTREASON]" by the reason.
std::string FillCloseTemplate(std::string_view tmpl, const std::string& reason, const TCloseAmounts& amounts);

// Every value goes into a template XML-escaped (net/XmlEscape.h), and all
// placeholders are replaced in one pass: a value is never searched for
// placeholders itself, so whatever the partner or an operator put in a
// value stays that value.

// `text` with the content of every <Password> element shown as "********":
// the form in which request texts are dumped and mailed.
std::string MaskPassword(std::string_view text);

// Writes `text` into the folder "dump" beside the program (made when
// missing, one level) under `name`, or, when `stamped`, under the local time
// as "yyyy_mm_dd_hh_nn_ss__" followed by `name`; an earlier file of that name
// is replaced. Best effort: a folder or file that cannot be written loses
// this copy and nothing else.
void SaveDumpFile(const std::string& name, const std::string& text, bool stamped);

// Writes `text` into a new file in the folder "email" beside the program
// (made when missing): `name`, or when that exists the first free of its
// base name followed by "_000", "_001", ... "_999" before the extension. A
// file is never replaced. Returns the path written, "" when none could be.
std::string SaveEmailFile(const std::string& name, const std::string& text);

class TSqlBuilder;

// Adds the audit columns every booking row gets: stamp_updt_dz GETDATE(),
// user_id_updt 'KESTO_GATEWAY', stamp_add_dz GETDATE(), user_id_add
// 'KESTO_GATEWAY'.
void AddAuditFields(TSqlBuilder& builder);

// A decimal integer: an optional sign and digits only, within 32 bits.
bool TryDecimalToInt(std::string_view text, int32_t& number);
