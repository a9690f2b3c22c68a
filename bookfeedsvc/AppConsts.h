// The program's set-up: number texts, registry names, service identity and
// the typed registry options every unit reads.
#pragma once

class TRegOptions;

// The program's options under HKEY_LOCAL_MACHINE in RegProgramPath; null
// before InitializeAppConsts and after FinalizeAppConsts.
extern TRegOptions* RegOptions;

// In order: the build's decimal separator and display name
// (AppIdentity.h) and the rest of the service identity ("KestoToDorvikGw",
// started on demand, no parameter); the registry names ("Online Dorvik
// System", "KestoToDorvikGw", "Settings") and paths; RegOptions at the program key with its 20 options;
// the values that are missing created with their types' defaults; a
// warning when the mail options are incomplete. Raises what writing the
// missing values raises (ERegistryException naming the value and the key),
// which ends the program before the service host runs.
void InitializeAppConsts();
// Frees RegOptions. The alert mail's last send reads the options, so the
// mail unit ends first.
void FinalizeAppConsts();
