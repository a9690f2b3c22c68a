#include "bookfeedsvc/AppIdentity.h"

#include "kivlib/kivAppConsts.h"
#include "platform/service_manager.h"
#include "vcl/FormatSettings.h"

void SetProgramIdentity() {
  vcl::FormatSettings().DecimalSeparator = '.';
  SvcName = "KestoToDorvikGw";
  SvcDisplayName = "[kiv] Kesto to Dorvik gateway";
  SvcDescription = "Transfer bookings from Kesto online system to Dorvik database";
  SvcParams.clear();
  SvcStartType = plat::SERVICE_DEMAND_START;
  SvcUsage = "use the following commandline swithces: -i - install service, -u - uninstall service";
}
