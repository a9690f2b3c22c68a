/*
 * Reads the pickup moment by changing the process-wide format settings for one conversion.
 */
#include "bookfeedsvc/earlier/PickupDateTime.h"

#include <string>

#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

vcl::TDateTime ParsePickupDateTime(std::string_view date, std::string_view time) {
  vcl::TFormatSettings& settings = vcl::FormatSettings();
  struct TRestore {
    vcl::TFormatSettings& fSettings;
    const vcl::TFormatSettings fSaved;
    // Runs on a normal return and when StrToDateTime raises; fSaved was copied before the changes
    // below.
    ~TRestore() { fSettings = fSaved; }
  } restore{settings, settings};
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.ShortTimeFormat = "hh:mm";
  settings.DateSeparator = '/';
  settings.TimeSeparator = ':';
  return vcl::StrToDateTime(vcl::Trim(date) + " " + vcl::Trim(time));
}
