// The job mapping of the later build: the partner's jobs are mapped to
// rows by the file ra_cfg.xml, and each job's statements run inside a
// savepoint.
#include "bookfeedsvc/JobMapping.h"

#include <exception>
#include <sstream>

#include "bookfeedsvc/DateUtil2.h"
#include "bookfeedsvc/KESTOGwFuncs.h"
#include "bookfeedsvc/KestoXml.h"
#include "bookfeedsvc/SqlBuilder.h"
#include "bookfeedsvc/dBase.h"
#include "bookfeedsvc/rAvailJobs.h"
#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "platform/process_args.h"
#include "vcl/Exception.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"
#include "vcl/StrConv.h"

namespace {

// In VCL formats "nn" is minutes, and ":" stands for the process's time separator. ReadDateTime
// therefore has to restore the settings before its result is formatted with this.
constexpr char kStampFormat[] = "yyyy-mm-dd hh:nn:ss.zzz";

// Each job's statements are one unit inside the answer's transaction.
constexpr char kJobSavepoint[] = "kesto_job";

// Takes the entry as it stands and refuses nothing. Missing names, unknown types and a missing
// format are found by MapField and ReadDateTime, when a job reaches the entry. If both name forms
// are given, <kesto_name> wins and <kesto_names> is not read.
TFieldDef ReadFieldDef(const pugi::xml_node& field) {
  TFieldDef def;
  std::ostringstream entry;
  // format_raw prints without indentation or added line breaks, which keeps the entry compact
  // inside an error message.
  field.print(entry, "", pugi::format_raw);
  def.Entry = entry.str();
  def.Type = ChildText(field, "type");
  def.Column = ChildText(field, "dorvik_name");
  def.Default = ChildText(field, "default");
  if (const pugi::xml_node name = field.child("kesto_name")) {
    def.HasName = true;
    def.KestoNames.push_back(name.text().get());
  } else if (const pugi::xml_node names = field.child("kesto_names")) {
    def.HasName = true;
    def.Separator = ChildText(names, "separator");
    for (pugi::xml_node name = names.child("kesto_name"); name; name = name.next_sibling("kesto_name"))
      def.KestoNames.push_back(name.text().get());
  }
  for (const std::string& name : def.KestoNames) def.DisplayName += (def.DisplayName.empty() ? "" : " ") + name;
  if (const pugi::xml_node format = field.child("format")) {
    // Set even when <format> has no children; the date is then read with the process's current
    // settings.
    def.HasFormat = true;
    for (pugi::xml_node setting = format.first_child(); setting; setting = setting.next_sibling())
      if (setting.type() == pugi::node_element) def.Format.emplace_back(setting.name(), setting.text().get());
  }
  def.CustomFormat = ChildText(field, "custom_fmt");
  return def;
}

// Looks at direct children only, so the fields inside a <list> do not end up among those of the
// booking row. File order is kept and becomes the order in which MapJob maps the columns.
std::vector<TFieldDef> ReadFieldDefs(const pugi::xml_node& parent) {
  std::vector<TFieldDef> defs;
  for (pugi::xml_node field = parent.child("field"); field; field = field.next_sibling("field"))
    defs.push_back(ReadFieldDef(field));
  return defs;
}

// The value of `def` in the partner's element `item`.
std::string ValueOf(const TFieldDef& def, const pugi::xml_node& item) {
  if (def.KestoNames.size() == 1 && def.Separator.empty()) return ChildText(item, def.KestoNames[0].c_str());
  std::string value;
  for (const std::string& name : def.KestoNames) {
    const std::string text = ChildText(item, name.c_str());
    // The test is on the joined value, not on the position. With separator "-", the texts "", "B",
    // "C" give "B-C", while "A", "", "C" give "A--C".
    if (!value.empty()) value += def.Separator;
    value += text;
  }
  return value;
}

// Sets the process's date and time settings that `def` names.
void ApplyDateFormat(const TFieldDef& def) {
  // This is a reference to process-wide state, so a caller must save the settings before and
  // restore them afterwards, as ReadDateTime does. Settings that the entry does not name keep
  // their current value. A separator takes the first character of its text, and an empty text
  // leaves it alone.
  vcl::TFormatSettings& settings = vcl::FormatSettings();
  for (const auto& [name, text] : def.Format) {
    if (name == "DateSeparator" && !text.empty()) settings.DateSeparator = text[0];
    if (name == "TimeSeparator" && !text.empty()) settings.TimeSeparator = text[0];
    if (name == "ShortDateFormat") settings.ShortDateFormat = text;
    if (name == "LongDateFormat") settings.LongDateFormat = text;
    if (name == "TimeAMString") settings.TimeAMString = text;
    if (name == "TimePMString") settings.TimePMString = text;
    if (name == "ShortTimeFormat") settings.ShortTimeFormat = text;
    if (name == "LongTimeFormat") settings.LongTimeFormat = text;
  }
}

vcl::TDateTime ReadDateTime(const TFieldDef& def, const std::string& value) {
  if (!def.HasFormat) throw vcl::Exception(vcl::Format("DateTime format not specified \"%s\"", {def.DisplayName}));
  // From here on the process's settings are changed, so both the normal and the failing path
  // restore them. With ShortDateFormat "dd/mm/yyyy", a text starting "03/04" is read as 3 April.
  SaveDateFormats();
  try {
    ApplyDateFormat(def);
    const vcl::TDateTime result = vcl::StrToDateTime(value);
    RestoreDateFormats();
    return result;
  } catch (const std::exception& e) {
    RestoreDateFormats();
    LogExceptionFmt(e, "Failed to read date time from '%s' \"%s\"", {def.DisplayName, OutsideData(value)}, 0, 1);
    throw;
  }
}

// Must be kept in step with the branches of MapField. Its last branch has no test of its own and
// takes what is left as DateTimeLong, so a type added here without a branch would write the
// current time.
bool IsKnownType(const std::string& type) {
  return type == "String" || type == "Int" || type == "Float" || type == "DateTime" || type == "DateTimeCustom" ||
         type == "DateTimeLong";
}

// Adds the value of `def` in `item` to `builder`. A value that does not
// convert sets the job's result (Int, Float) or is left to the caller,
// and raises.
void MapField(TAvailJobsRequest& job, TSqlBuilder& builder, const pugi::xml_node& item, const TFieldDef& def) {
  if (!def.HasName) throw vcl::Exception(vcl::Format("Failed to read field config: \"%s\"", {def.Entry}));
  std::string value = ValueOf(def, item);
  bool is_null = false;
  // The default replaces only a value with no characters at all. A value of blanks is not empty:
  // an Int or Float made of blanks skips the default and is written as 0 after trimming.
  if (value.empty() && !def.Default.empty()) {
    if (def.Default == "null")
      is_null = true;
    else
      value = def.Default;
  }
  // One builder serves all fields of a row, so these options are set anew for each field and do
  // not carry over. A null value leaves through AddPair below, which means the typed Add calls are
  // reached with the options off.
  builder.SetIntZeroIsNull(is_null);
  builder.SetFloatZeroIsNull(is_null);
  builder.SetEmptyStrIsNull(is_null);
  // Checked before the null case, so an entry with an unknown type fails even when its value would
  // be null.
  if (!IsKnownType(def.Type))
    throw vcl::Exception(vcl::Format("Unknown or not implemented field type \"%s\"", {def.Type}));
  // "null" writes SQL null whatever the type.
  if (is_null) {
    builder.AddPair(def.Column, TSqlBuilder::kNullLiteral);
    return;
  }
  const std::string trimmed = vcl::Trim(value);
  if (def.Type == "String") {
    // A String is written with its surrounding blanks; the trimmed text serves the numbers and the
    // custom dates.
    builder.AddStr(def.Column, value, true);
  } else if (def.Type == "Int") {
    int32_t number = 0;
    // Empty text leaves number at 0 and is no error. "12" gives 12, while "12.0" or "1 2" is
    // refused.
    if (!trimmed.empty() && !TryDecimalToInt(trimmed, number)) {
      // The result is set before raising, so the job already carries the code and the offending
      // text when the exception reaches the caller.
      job.SetResultFmt("8004", "Unable to convert %s from \"%s\"", {def.DisplayName, trimmed});
      throw vcl::EConvertError(vcl::Format("'%s' is not a valid integer value", {trimmed}));
    }
    builder.AddInt(def.Column, number);
  } else if (def.Type == "Float") {
    double number = 0;
    if (!trimmed.empty() && !vcl::TryStrToFloat(trimmed, number)) {
      job.SetResultFmt("8004", "Unable to read float from %s \"%s\"", {def.DisplayName, trimmed});
      throw vcl::EConvertError(vcl::Format("'%s' is not a valid floating point value", {trimmed}));
    }
    builder.AddFloat(def.Column, number);
  } else if (def.Type == "DateTime") {
    builder.AddStr(def.Column, vcl::FormatDateTime(kStampFormat, ReadDateTime(def, value)), true);
  } else if (def.Type == "DateTimeCustom") {
    builder.AddStr(def.Column, vcl::FormatDateTime(kStampFormat, DecodeCustomDateTime(def.CustomFormat, trimmed)),
                   true);
  } else {  // DateTimeLong: the time the row is made
    // The partner's text is not used here. The entry still needs a name to get past the first
    // check, and a "null" default with an empty partner value has already written null.
    builder.AddFloat(def.Column, vcl::Now());
  }
}

// Both texts go into the insert statement as they are, so they have to be valid SQL names.
struct TChildTable {
  const char* Table;
  const char* SeqColumn;
};

// The list name has two uses: it picks the table here and is the element name that MapJob looks
// for in the job. The comparison is exact, including case. The entries are static, so the returned
// pointer stays valid; nullptr means an unknown list.
const TChildTable* ChildTableOf(const std::string& listName) {
  static constexpr TChildTable kPassengers = {"dorvik.kesto_booking_passenger", "Passengerseqnum"};
  static constexpr TChildTable kVias = {"dorvik.kesto_booking_via", "viaseqnum"};
  if (listName == "ExtPaxDetail") return &kPassengers;
  if (listName == "ViaDetail") return &kVias;
  return nullptr;
}

}  // namespace

std::string JobConfigPath() { return vcl::ExtractFilePath(plat::ProgramPath()) + "ra_cfg.xml"; }

std::unique_ptr<TJobConfig> LoadJobConfig(const std::string& path) {
  std::string text;
  // A result of 0 is refused along with negative ones, before any parsing.
  if (FileToString(path, text) <= 0)
    throw EKestoXmlError(vcl::Format("Cannot read the job mapping file \"%s\"", {path}));
  pugi::xml_document document;
  try {
    LoadKestoXml(document, text);
  } catch (const std::exception& e) {
    throw EKestoXmlError(vcl::Format("The job mapping file \"%s\" is not XML: %s", {path, e.what()}));
  }
  // In pugixml a child of a null node is again a null node, so a document without a root element
  // also ends at the check below.
  const pugi::xml_node detail = document.document_element().child("JobDetail");
  if (!detail) throw EKestoXmlError(vcl::Format("The job mapping file \"%s\" has no JobDetail element", {path}));
  auto config = std::make_unique<TJobConfig>();
  config->Fields = ReadFieldDefs(detail);
  // List names are stored unchecked; MapJob logs and skips those it does not know.
  for (pugi::xml_node list = detail.child("list"); list; list = list.next_sibling("list"))
    config->Lists.push_back({ChildText(list, "name"), ReadFieldDefs(list)});
  return config;
}

const std::string_view TAvailJobsRequest::kRowsMismatchWarning =
    "WARNING: kesto response RowsReturned=%d, do not match JobDetails=%d";

// Has to succeed before MapJob, which dereferences JobConfig. If loading raises, the assignment
// does not happen and JobConfig stays as it was.
void TAvailJobsRequest::LoadJobMapping() { JobConfig = LoadJobConfig(JobConfigPath()); }

// Composes the job's statements into JobSql without running them; ExecuteJobSql does that. The
// booking row comes first, then one insert per child element. A field that cannot be mapped raises
// out of here, possibly with only some of the child rows appended, so JobSql is complete only
// after a normal return.
bool TAvailJobsRequest::MapJob(const pugi::xml_node& job) {
  TSqlBuilder builder;
  for (const TFieldDef& def : JobConfig->Fields) MapField(*this, builder, job, def);
  // Computed once and reused for the child rows, so the booking and its children carry the same
  // version.
  const int32_t version = JobVersion(Dm->MaxJobVersion(JobID));
  builder.AddInt("JobVersion", version);
  AddAuditFields(builder);
  JobSql = vcl::Format("insert into dorvik.kesto_booking (%s) values(%s);\r\n", {builder.Columns(), builder.Values()});
  for (const TListDef& list : JobConfig->Lists) {
    const TChildTable* table = ChildTableOf(list.Name);
    if (table == nullptr) {
      // An unknown list costs only its own rows; the booking row and the other lists are still
      // written.
      Log("ERROR: config contains invalid list name template", 0, 1);
      continue;
    }
    // Numbering restarts for each list and follows document order: three ExtPaxDetail elements get
    // 1, 2 and 3.
    int32_t seq = 0;
    for (pugi::xml_node item = job.child(list.Name.c_str()); item; item = item.next_sibling(list.Name.c_str())) {
      TSqlBuilder row;
      row.AddInt(table->SeqColumn, ++seq);
      row.AddStr("JobId", JobID, true);
      row.AddInt("JobVersion", version);
      for (const TFieldDef& def : list.Fields) MapField(*this, row, item, def);
      JobSql += vcl::Format("insert into %s (%s) values(%s);\r\n", {table->Table, row.Columns(), row.Values()});
    }
  }
  return true;
}

bool TAvailJobsRequest::ExecuteJobSql(std::string& error) {
  LogFmt("Executing\r\n%s\r\n", {OutsideData(JobSql)});
  const std::string savepoint = vcl::Format("savepoint %s;\r\n", {kJobSavepoint});
  // Used on both paths. Rolling back to a savepoint undoes the rows but leaves the savepoint
  // defined, so it has to be released there as well.
  const std::string release = vcl::Format("release savepoint %s", {kJobSavepoint});
  if (Dm->Execute(savepoint + JobSql + release)) return true;
  // Read before the rollback runs, since that is another Execute whose outcome could replace the
  // message.
  error = Dm->LastError();
  // What the batch did before it failed goes; a savepoint that cannot be
  // undone fails the whole answer instead.
  if (!Dm->Execute(vcl::Format("rollback to savepoint %s;\r\n", {kJobSavepoint}) + release))
    throw EJobUndoFailed("Cannot undo the rows of job \"" + JobID + "\": " + Dm->LastError());
  // Here the job's rows are undone and the surrounding transaction can go on with other jobs.
  return false;
}
