// The earlier build's identity: its own display name, and the process's
// decimal separator taken from the machine's regional setting, so partner
// values and the close-booking amounts are read and written with it.
#include "bookfeedsvc/AppIdentity.h"

#include "kivlib/kivAppConsts.h"
#include "platform/locale_numbers.h"
#include "vcl/FormatSettings.h"

void SetBuildIdentity() {
  vcl::FormatSettings().DecimalSeparator = plat::MachineDecimalSeparator();
  SvcDisplayName = "___Kesto to Dorvik gateway";
}

// The engine unit's start has logged the version once.
void LogMainBlockVersion() {}
