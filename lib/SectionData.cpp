// The section text writer (TSectionData) and DataSetToCsv.
#include <ostream>

#include "kivlib/kivLogs.h"
#include "lib/CsvData.h"
#include "lib/SectionList.h"
#include "net/Base64.h"
#include "vcl/DataSet.h"
#include "vcl/Format.h"

namespace {

constexpr size_t kGrowBytes = 1048576;
constexpr int kProgressEvery = 1000;

// The label only makes the log line of a failed field readable; it has no part in the conversion.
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

// A field that cannot be read is logged and gives an empty text, so its record still has an item
// for every column.
std::string GetFieldValueAsString(vcl::TField& field) {
  try {
    if (IsDateKind(field.DataType())) return DateTimeToSyncText(field.AsDateTime());
    return field.AsString();
  } catch (const std::exception& e) {
    LogFmt("ERROR !!! GetFieldValueAsString failed: FieldName=\"%s\" DataType %d (%s), "
           "exception %s with message %s",
           {field.FieldName(), static_cast<int>(field.DataType()), KindLabel(field.DataType()),
            vcl::ExceptionClassName(e), std::string(e.what())},
           0, 1);
    return {};
  }
}

TSectionData::TSectionData(const std::string& section_name, bool encode)
    : fSectionName(section_name), fEncode(encode) {}

void TSectionData::WriteText(std::string_view text) {
  if (text.empty()) return;
  // Grows by at least kGrowBytes, so that short lines do not each cause a reallocation. With
  // capacity 1048576, size 1048500 and a text of 100 bytes, 1048600 are needed and 2097152 are
  // reserved.
  if (fOutput.capacity() < fOutput.size() + text.size())
    fOutput.reserve(std::max(fOutput.size() + text.size(), fOutput.capacity() + kGrowBytes));
  fOutput.append(text);
}

bool TSectionData::InitColumns(vcl::TDataSet& dataset) {
  std::vector<std::string> names;
  const vcl::TFieldDefs& defs = dataset.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) names.push_back(defs[i].Name);
  // The first data set fixes the columns and writes the header. Later ones add records under it
  // and must have the same names in the same order: A,B followed by B,A is refused.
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

// Builds the whole line before writing it, so a record that fails part way leaves nothing in the
// output; it is logged and AddDataSet goes on with the next.
void TSectionData::WriteRecord(vcl::TDataSet& dataset, int index) {
  try {
    const vcl::TFieldDefs& defs = dataset.FieldDefs();
    // The line break comes before the record; GetStream adds the breaks after the last one.
    fLine.assign("\r\n");
    fFieldValues.resize(static_cast<size_t>(defs.Count()));
    for (int i = 0; i < defs.Count(); ++i) {
      vcl::TField* field = fFields[static_cast<size_t>(i)];
      // A definition without a field raises "Field '%s' not found" here.
      std::string value = GetFieldValueAsString(field ? *field : dataset.FieldByName(defs[i].Name));
      std::string& item = fFieldValues[static_cast<size_t>(i)];
      // Base64EncodeAppend adds to what is there, and the item still holds the previous record's
      // value.
      item.clear();
      if (fEncode)
        net::Base64EncodeAppend(value, item);
      else
        item = std::move(value);
    }
    AppendSectionItems(fLine, fFieldValues);
    WriteText(fLine);
  } catch (const std::exception& e) {
    LogFmt("DataSetToCsv: Can't process record %d (%s) exception %s with message (%s)",
           {index, FirstFieldDescription(dataset), vcl::ExceptionClassName(e), std::string(e.what())},
           0, 1);
  }
}

bool TSectionData::AddDataSet(vcl::TDataSet& dataset) {
  if (fFinalised) {
    Log("Adding dataset failed - already finalized output", 0, 1);
    return true;
  }
  try {
    if (!InitColumns(dataset)) return true;
    // The pointers belong to one data set, so they are looked up anew for each. A missing field
    // leaves a null pointer, which WriteRecord handles.
    fFields.clear();
    for (const std::string& name : fColumnNames) fFields.push_back(dataset.FindField(name));
  } catch (const std::exception& e) {
    LogException(e, 0, 1);
    return true;
  }
  int counter = 0;
  // Starts at the data set's current record, without a call of First, and leaves it at the end.
  for (int index = 0; !dataset.Eof(); ++index) {
    // Fires before record 1001 is written, when 1000 have been handled, and then at every 1001st
    // record after that: 2002, 3003.
    if (++counter > kProgressEvery) {
      counter = 0;
      if (OnProgress) OnProgress(*this);
    }
    WriteRecord(dataset, index);
    dataset.Next();
  }
  return true;
}

// The first call ends the section and moves the text into the stream, after which AddDataSet takes
// no more data. Later calls only rewind it.
std::stringstream& TSectionData::GetStream() {
  if (!fFinalised) {
    WriteText("\r\n\r\n");
    fStream.str(std::move(fOutput));
    fOutput.clear();
    fFinalised = true;
  }
  // Reading to the end leaves the stream's state bits set, and seekg does nothing on a failed
  // stream, so they are cleared first.
  fStream.clear();
  fStream.seekg(0);
  return fStream;
}

bool DataSetToCsv(vcl::TDataSet& dataset, const std::string& section_name, std::ostream& target,
                  TSectionProgressEvent progress, bool encode) {
  TSectionData section(section_name, encode);
  section.OnProgress = std::move(progress);
  section.AddDataSet(dataset);
  // Inserting an empty buffer would set the target's failbit; the closing breaks from GetStream
  // mean there is always something to copy.
  target << section.GetStream().rdbuf();
  return true;
}
