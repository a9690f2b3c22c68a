// The field mapping of the partner's jobs: the file "ra_cfg.xml" beside the
// program, read when a cycle's available-jobs request is made. Its
// document element holds one "JobDetail" element with
//   <field>  one column of dorvik.kesto_booking each:
//            <type>        String, Int, Float, DateTime, DateTimeCustom or
//                          DateTimeLong (case counts)
//            <kesto_name>  the partner element whose text is the value, or
//            <kesto_names> several <kesto_name> and one <separator>: their
//                          texts joined, the separator before each text once
//                          the value so far is not empty
//            <dorvik_name> the column
//            <default>     the value when the partner's is empty; "null"
//                          writes SQL null
//            <format>      DateTime: DateSeparator, ShortDateFormat,
//                          LongDateFormat, TimeSeparator, TimeAMString,
//                          TimePMString, ShortTimeFormat, LongTimeFormat
//                          (each optional)
//            <custom_fmt>  DateTimeCustom: the tokens of DecodeCustomDateTime
//   <list>   one child table each: <name> ExtPaxDetail (the rows of
//            dorvik.kesto_booking_passenger) or ViaDetail (of
//            dorvik.kesto_booking_via), and <field> elements as above, read
//            against each such element of the job.
// An entry that cannot be used (no kesto_name, a type not listed, a
// DateTime without format) fails the job that reaches it, not the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/FormatSettings.h"

// One <field> entry, as read.
struct TFieldDef {
  std::string Type;
  std::vector<std::string> KestoNames;  // one for <kesto_name>
  std::string Separator;                // of <kesto_names>
  bool HasName = false;                 // <kesto_name> or <kesto_names> given
  std::string DisplayName;              // the kesto names joined by a blank
  std::string Column;
  std::string Default;
  bool HasFormat = false;               // <format> given (DateTime)
  std::vector<std::pair<std::string, std::string>> Format;  // its children given
  std::string CustomFormat;
  std::string Entry;                    // the entry's XML, for messages
};

struct TListDef {
  std::string Name;
  std::vector<TFieldDef> Fields;
};

struct TJobConfig {
  std::vector<TFieldDef> Fields;
  std::vector<TListDef> Lists;
};

// "ra_cfg.xml" in the program's folder.
std::string JobConfigPath();
// Reads the mapping file. Raises EKestoXmlError naming the file when it
// cannot be read, is not XML or has no JobDetail element.
std::unique_ptr<TJobConfig> LoadJobConfig(const std::string& path);
