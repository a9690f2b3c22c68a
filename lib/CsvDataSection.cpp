// The section text writer (TSectionData) and DataSetToCsv.
#include <algorithm>

#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "lib/SectionList.h"
#include "net/Base64.h"
#include "vcl/DataSet.h"
#include "vcl/Format.h"

namespace {

constexpr size_t kGrowBytes = 1048576;
constexpr int kProgressEvery = 1000;
// Records written before the size of the rest is estimated from them.
constexpr int kSampleRecords = 16;

const char* KindLabel(vcl::TFieldType type) {
  switch (type) {
    case vcl::ftDate: return "ftDate";
    case vcl::ftDateTime: return "ftDateTime";
    case vcl::ftTimeStamp: return "ftTimeStamp";
    default: return "ftElse";
  }
}

bool IsDateKind(vcl::TFieldType type) {
  return type == vcl::ftDate || type == vcl::ftDateTime || type == vcl::ftTimeStamp;
}

// "First field value = ..." for the log line of a record that failed.
std::string FirstFieldDescription(vcl::TDataSet& dataset) {
  try {
    return vcl::Format("First field value = \"%s\"", {dataset.Fields(0).AsString()});
  } catch (const std::exception&) {
    return "Can't get first field value";
  }
}

}  // namespace

void AppendFieldValueAsString(vcl::TField& field, std::string& out) {
  const size_t start = out.size();
  try {
    if (IsDateKind(field.DataType()))
      out += DateTimeToSyncText(field.AsDateTime());
    else
      field.AppendAsString(out);
  } catch (const std::exception& e) {
    out.resize(start);
    LogFmt("ERROR !!! GetFieldValueAsString failed: FieldName=\"%s\" DataType %d (%s), "
           "exception %s with message %s",
           {field.FieldName(), static_cast<int>(field.DataType()), KindLabel(field.DataType()),
            vcl::ExceptionClassName(e), OutsideData(e.what())},
           0, 1);
  }
}

// Most values of a section are short texts that the dataset keeps as
// they stand: they are written from a view of its record rather than
// through a copy of every value.
std::string_view FieldValueText(vcl::TField& field, std::string& scratch) {
  std::string_view text;
  if (field.DataType() == vcl::ftString && field.DataSet() != nullptr) {
    try {
      if (field.DataSet()->FieldTextView(field, text)) return text;
    } catch (const std::exception&) {
      // Read again below, which reports the failure as every value's.
    }
  }
  scratch.clear();
  AppendFieldValueAsString(field, scratch);
  return scratch;
}

std::string GetFieldValueAsString(vcl::TField& field) {
  std::string value;
  AppendFieldValueAsString(field, value);
  return value;
}

TSectionData::TSectionData(const std::string& section_name, bool encode, std::string* target)
    : fOut(target != nullptr ? target : &fOutput), fSectionName(section_name), fEncode(encode) {}

void TSectionData::MakeRoom(size_t bytes) {
  // Steps of at least 1 MiB, growing with the text so that a long section
  // is not copied over and over.
  std::string& out = *fOut;
  if (out.capacity() < out.size() + bytes)
    out.reserve(std::max({out.size() + bytes, out.capacity() + kGrowBytes, out.capacity() * 2}));
}

void TSectionData::WriteText(std::string_view text) {
  if (text.empty()) return;
  MakeRoom(text.size());
  fOut->append(text);
}

bool TSectionData::InitColumns(vcl::TDataSet& dataset) {
  std::vector<std::string> names;
  const vcl::TFieldDefs& defs = dataset.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) names.push_back(defs[i].Name);
  if (!fHeaderWritten) {
    fColumnNames = names;
    std::string head = "#Section - " + fSectionName + "\r\n";
    AppendSectionItems(head, fColumnNames);
    WriteText(head);
    fHeaderWritten = true;
    return true;
  }
  if (names == fColumnNames) return true;
  std::string kept, added;
  AppendSectionItems(kept, fColumnNames);
  AppendSectionItems(added, names);
  LogFmt("Section fields do not match already set: \"%s\",  New: \"%s\"", {kept, added}, 0, 1);
  Log("Unable to Init columns", 0, 1);
  return false;
}

// The record is built in place at the end of the text and taken back
// when it fails, so no value and no line is copied on its way.
void TSectionData::WriteRecord(vcl::TDataSet& dataset, int index) {
  std::string& out = *fOut;
  const size_t start = out.size();
  try {
    MakeRoom(fRecordBytes);
    out += "\r\n";
    for (size_t i = 0; i < fFields.size(); ++i) {
      vcl::TField* field = fFields[i];
      // A column without a field raises "Field '%s' not found" here.
      const std::string_view value =
          FieldValueText(field ? *field : dataset.FieldByName(fColumnNames[i]), fValue);
      if (!fEncode) {
        AppendSectionItem(out, value, i == 0);
        continue;
      }
      if (i > 0) out += ',';
      net::Base64EncodeAppend(value, out);  // never needs quotes
    }
    // A list of one empty item is written as two double quotes.
    if (fFields.size() == 1 && out.size() == start + 2) out += "\"\"";
  } catch (const std::exception& e) {
    out.resize(start);
    LogFmt("DataSetToCsv: Can't process record %d (%s) exception %s with message (%s)",
           {index, OutsideData(FirstFieldDescription(dataset)), vcl::ExceptionClassName(e),
            OutsideData(e.what())},
           0, 1);
    return;
  }
  fRecordBytes = out.size() - start;
}

bool TSectionData::AddDataSet(vcl::TDataSet& dataset) {
  if (fFinalised) {
    Log("Adding dataset failed - already finalized output", 0, 1);
    return true;
  }
  try {
    if (!InitColumns(dataset)) return true;
    fFields.clear();
    for (const std::string& name : fColumnNames) fFields.push_back(dataset.FindField(name));
  } catch (const std::exception& e) {
    LogException(e, 0, 1);
    return true;
  }
  int counter = 0;
  const size_t before = fOut->size();
  for (int index = 0; !dataset.Eof(); ++index) {
    if (++counter > kProgressEvery) {
      counter = 0;
      if (OnProgress) OnProgress(*this);
    }
    WriteRecord(dataset, index);
    if (index + 1 == kSampleRecords) ReserveForRecords(fOut->size() - before, kSampleRecords, dataset);
    dataset.Next();
  }
  return true;
}

void TSectionData::ReserveForRecords(size_t sample_bytes, int sample_records, vcl::TDataSet& dataset) {
  // A dataset that does not say how many records it has grows by steps.
  const int records = dataset.RecordCount();
  if (records <= sample_records) return;
  // A quarter more than the sample's average: pages of the capacity that
  // stay unused are never touched, so over-estimating costs address space
  // only, while running short costs a copy of the whole text.
  const size_t per_record = sample_bytes / static_cast<size_t>(sample_records);
  const size_t estimate = fOut->size() + per_record * static_cast<size_t>(records) / 4 * 5 + kGrowBytes;
  if (estimate > fOut->capacity()) fOut->reserve(estimate);
}

const std::string& TSectionData::GetText() {
  if (!fFinalised) {
    WriteText("\r\n\r\n");
    fFinalised = true;
  }
  return fOutput;
}

std::stringstream& TSectionData::GetStream() {
  if (!fStreamMade) {
    fStream.str(GetText());
    fStreamMade = true;
  }
  fStream.clear();
  fStream.seekg(0);
  return fStream;
}

bool DataSetToCsv(vcl::TDataSet& dataset, const std::string& section_name, std::string& target,
                  TSectionProgressEvent progress, bool encode) {
  // Written straight onto the end of the target, never held twice.
  TSectionData section(section_name, encode, &target);
  section.OnProgress = std::move(progress);
  section.AddDataSet(dataset);
  section.GetText();
  return true;
}
