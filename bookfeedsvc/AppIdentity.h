// What tells the two builds of the program apart at set-up: the service's
// display name, the process's decimal separator and the main block's
// version line. This file holds the later build's; the earlier build's
// (earlier/AppIdentity.cpp) takes its place there.
#pragma once

// The later build: the display name "[kiv] Kesto to Dorvik gateway", and
// "." as the process's decimal separator for every number the program
// writes or reads. The earlier build: "___Kesto to Dorvik gateway", and the
// decimal separator left as the machine has it.
void SetBuildIdentity();

// The main block's own "Version <v>" line, which follows the one the
// engine unit's start logged: the later build logs it (so a start shows
// the line twice), the earlier build logs none.
void LogMainBlockVersion();
