/*
 * Forwards to memcpy, so the two runs must not overlap.
 */
#include "sadata/SaCopyBytes.h"

#include <cstring>

void SaCopyBytes(void* to, const void* from, size_t n) { std::memcpy(to, from, n); }
