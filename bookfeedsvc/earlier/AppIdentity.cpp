// The earlier build's identity: its own display name, and the process's
// decimal separator left as the machine has it, so partner values and the
// close-booking amounts are read and written with it.
#include "bookfeedsvc/AppIdentity.h"

#include "kivlib/kivAppConsts.h"

void SetBuildIdentity() { SvcDisplayName = "___Kesto to Dorvik gateway"; }

// The engine unit's start has logged the version once.
void LogMainBlockVersion() {}
