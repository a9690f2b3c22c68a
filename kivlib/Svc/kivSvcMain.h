// The service host: runs the program as a service under the service control
// manager, or handles its command line.
#pragma once

#include <cstdint>
#include <string>

// The whole service life: handles "-i", "-u", "-h" and "/?", or starts the
// dispatcher with one service entry (SvcName) and returns when the service
// has stopped. Started from a console, it shows the usage text. Exceptions
// are swallowed. Returns the program's exit code: 1 when "-i" or "-u"
// failed, else 0.
int RunService();

// Records `state` in the status record and reports the whole record. No
// report follows SERVICE_STOPPED. Any thread: the service thread and the
// control handler (on the main thread) both report, one at a time.
void SetSvcStatus(uint32_t state);

std::string SvcStateName(uint32_t state);
std::string SvcControlName(uint32_t control);

// Entry points given to the dispatcher and the handler registration.
void ServiceMain(uint32_t argc, char** argv);
void ServiceCtrlHandler(uint32_t control);
