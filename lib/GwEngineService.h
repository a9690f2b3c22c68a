// The service hooks of an engine's program: the run hook owns the engine
// for the service's life, in the unit variable through which the stop and
// shutdown hooks (the dispatcher thread) reach it. The variable is guarded
// by a lock, so a hook never posts to an engine being freed.
#pragma once

#include <functional>
#include <memory>

#include "lib/GwEngine.h"

// The run hook's body: creates the engine with `make` (on the service
// thread, which runs its loop), stores it in the unit variable, posts
// CM_START, runs the message loop until it ends, calls its LoopEnded,
// clears the variable and frees the engine (also when the loop ends with an
// exception); then sends what the last steps queued, unless a stop has
// ended the mailing.
void RunEngineService(const std::function<std::unique_ptr<TGwEngine>()>& make);

// The stop hook (OnSvcStop): "ServiceStop"; with an engine "Stop" and its
// RequestShutdown, else "ERROR: SyncEngine not assigned"; then
// "ServiceStop finished".
void EngineServiceStop();
// The shutdown hook (OnSvcShutdown): the same with "ServiceShutdown" and
// "Shutdown".
void EngineServiceShutdown();
