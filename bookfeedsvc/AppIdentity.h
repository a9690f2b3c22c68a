// What the program calls itself and how it writes numbers: the service
// identity and the process's decimal separator.
#pragma once

// "." as the process's decimal separator for every number the program
// writes or reads; the service "KestoToDorvikGw" ("[kiv] Kesto to Dorvik
// gateway", started on demand, no parameter) with its description and
// usage text.
void SetProgramIdentity();
