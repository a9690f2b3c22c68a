/*
 * Sets process-wide start-up values and logs the file version from FileVersionInfo as it stands
 * when called.
 */
#include "bookfeedsvc/AppIdentity.h"

#include "kivlib/kivAppConsts.h"
#include "kivlib/kivLogs.h"
#include "vcl/FormatSettings.h"

void SetBuildIdentity() {
  vcl::FormatSettings().DecimalSeparator = '.';
  SvcDisplayName = "[kiv] Kesto to Dorvik gateway";
}

void LogMainBlockVersion() { LogFmt("Version %s", {FileVersionInfo.FileVersion}); }
