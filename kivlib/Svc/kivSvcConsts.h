// The hooks a service program sets before RunService. The set hooks decide
// which controls the service accepts: stop with OnSvcStop, shutdown with
// OnSvcShutdown, pause and continue with both OnSvcPause and OnSvcContinue.
#pragma once

#include <functional>

using TSvcHook = std::function<void()>;

extern TSvcHook OnSvcRun;       // the service's work; returns when it has stopped
extern TSvcHook OnSvcStop;      // asks the work to stop; must return at once
extern TSvcHook OnSvcShutdown;  // as OnSvcStop, for system shutdown
extern TSvcHook OnSvcPause;
extern TSvcHook OnSvcContinue;
