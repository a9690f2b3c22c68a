// Reading the ":name" placeholders of a statement text: the text that is
// prepared has a "?" in place of each, and the names are listed in the
// order their placeholders stand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TSaParamText {
  std::string Sql;                 // the text to prepare
  std::vector<std::string> Names;  // upper case, one per placeholder, in text order
};

// Trims `text` (characters up to the blank at both ends) and scans it. A
// single quote opens or closes a quoted run, in which nothing counts. A
// colon followed by a name character (A-Z, a-z, 0-9, "_") starts a
// placeholder: the colon becomes "?", the name's first character a blank,
// and the rest of the name goes, so the character after the name stays. A
// colon followed by anything else, or last, stays as it is. Names may
// repeat here; the parameter list refuses the repeats.
TSaParamText SaScanParams(std::string_view text);

// A character a placeholder's name is made of.
bool SaIsNameChar(char c);
