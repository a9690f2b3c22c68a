/*
 * Converts date and time fields between their stored native form and TDateTime. Stored values pass
 * through TTimeStamp in both directions, and text goes through the TDateTime methods.
 */
#include "vcl/DateTimeFields.h"

#include "vcl/DataSet.h"
#include "vcl/FormatSettings.h"

namespace vcl {

TDateTime TDateTimeField::GetAsDateTime() const {
  if (DataType() == ftDateTime) {
    TDateTime held = 0;
    // A value the dataset hands over directly is returned as it is, without the conversion from
    // milliseconds.
    if (OwnDataSet().FieldDateTime(const_cast<TDateTimeField&>(*this), held)) return held;
    double msecs = 0;
    return GetData(&msecs) ? TimeStampToDateTime(MSecsToTimeStamp(msecs)) : 0.0;
  }
  int32_t part = 0;
  if (!GetData(&part)) return 0.0;
  TTimeStamp ts;
  if (DataType() == ftDate) {
    ts.Date = part;
  } else {
    // This day is zero as a TDateTime, so only the fraction remains: 21600000 ms reads as 0.25.
    ts.Date = DateDelta;
    ts.Time = part;
  }
  return TimeStampToDateTime(ts);
}

std::string TDateTimeField::GetAsString() const {
  if (IsNull()) return "";
  const TFormatSettings& settings = FormatSettings();
  const std::string& format = DataType() == ftDate   ? settings.ShortDateFormat
                              : DataType() == ftTime ? settings.LongTimeFormat
                                                     : std::string("c");
  return FormatDateTime(format, GetAsDateTime());
}

void TDateTimeField::SetAsStringValue(std::string_view v) {
  if (v.empty()) return Clear();
  SetAsDateTimeValue(StrToDateTime(v));
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
  // 1.25 becomes Date 693595 and Time 21600000; a date field stores only the first, a time field
  // only the second.
  TTimeStamp ts = DateTimeToTimeStamp(v);
  if (DataType() == ftDateTime) {
    double msecs = TimeStampToMSecs(ts);
    SetData(&msecs);
  } else {
    int32_t part = DataType() == ftDate ? ts.Date : ts.Time;
    SetData(&part);
  }
}

}  // namespace vcl
