/*
 * Defines the service hooks, which stay empty until a program assigns them.
 */
#include "kivlib/Svc/kivSvcConsts.h"

TSvcHook OnSvcRun;
TSvcHook OnSvcStop;
TSvcHook OnSvcShutdown;
TSvcHook OnSvcPause;
TSvcHook OnSvcContinue;
