// The files the demo programs write for their demo script to read.
#pragma once

#include <string>

// Writes `text` to `path` whole: first to a neighbour, then renamed over
// it, so a reader never sees half a file. False when it could not.
bool WriteWhole(const std::string& path, const std::string& text);
