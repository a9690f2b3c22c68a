// The short texts of the payment result codes, which the payment run
// writes into a failed payment's row and its error report. They are
// compiled into the program from res/TXT_MERROW_ERROR_CODES, byte for byte:
// one line per code, "code=text", lines ended by CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "vcl/StringList.h"

// The process-wide list, "code=text" items; null before
// InitializeErrorCodeTexts and after FinalizeErrorCodeTexts. Written by the
// program's start-up on the main thread, read by the engine thread.
extern vcl::TStringList* ErrorCodeTexts;

// Loads the list from the compiled-in resource. Raises Exception "Resource
// TXT_MERROW_ERROR_CODES not found" when the program holds none.
void InitializeErrorCodeTexts();
void FinalizeErrorCodeTexts();

// The text of `code` (looked up by its decimal text); "" when the list has
// no entry for it, or no list exists.
std::string ErrorCodeText(int32_t code);
