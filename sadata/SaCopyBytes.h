// A copy of a short run of bytes whose length the caller has capped.
//
// Where the compiler can see such a cap (a text cut to 255 bytes for a
// short cell), it copies inline with a string instruction whose start-up
// cost exceeds the whole copy of a typical 20 to 40 byte text. Defined out
// of line, the copy goes to the C library's, which moves short runs in a
// few vector loads. For the paths that copy once per value of every row.
#pragma once

#include <cstddef>

void SaCopyBytes(void* to, const void* from, size_t n);
