// The files the demo peers write for the demo scripts to read.
#pragma once

#include <string>

// Writes `text` to `path` whole: first to a neighbour, then renamed over
// it, so that a reader never sees half of it.
bool WriteWhole(const std::string& path, const std::string& text);
