// The gateways the installer knows: their folders, files and services.
#pragma once

#include "gatesetup/InstallUtils.h"

// Stores `scm` in the list and adds the four gateways, in the order the
// installer shows and processes them.
void FillGatewayTable(TGwList& list, TSCMan* scm);
