// The hooks a service program sets before RunService. The set hooks decide
// which controls the service accepts: stop with OnSvcStop, shutdown with
// OnSvcShutdown, pause and continue with both OnSvcPause and OnSvcContinue.
//
// Threads: the program's set-up sets them on the main thread before
// RunService and leaves them alone afterwards. OnSvcRun runs on the service
// thread; the others run on the main thread, which serves the controls
// meanwhile.
#pragma once

#include <functional>

using TSvcHook = std::function<void()>;

extern TSvcHook OnSvcRun;       // the service's work; returns when it has stopped
extern TSvcHook OnSvcStop;      // asks the work to stop; must return at once
extern TSvcHook OnSvcShutdown;  // as OnSvcStop, for system shutdown
extern TSvcHook OnSvcPause;
extern TSvcHook OnSvcContinue;
