// A one-variable descriptor of the bridge's own, pointed at buffers of the
// current call (each call builds its own, so no two calls share one).
#pragma once

#include <cstdint>
#include <cstring>

#include "sqlany/sqlca.h"

namespace sabridge {

class OneColumnDescriptor {
 public:
  OneColumnDescriptor(int16_t type, int16_t length, void* data, int16_t* indicator) {
    std::memset(&fDa, 0, sizeof fDa);
    std::memcpy(fDa.sqldaid, "SQLDA   ", 8);
    fDa.sqldabc = static_cast<int32_t>(SQLDASIZE(1));
    fDa.sqln = 1;
    fDa.sqld = 1;
    fDa.sqlvar[0].sqltype = type;
    fDa.sqlvar[0].sqllen = length;
    fDa.sqlvar[0].sqldata = data;
    fDa.sqlvar[0].sqlind = indicator;
  }
  OneColumnDescriptor(const OneColumnDescriptor&) = delete;
  OneColumnDescriptor& operator=(const OneColumnDescriptor&) = delete;

  SQLDA* get() { return &fDa; }

 private:
  SQLDA fDa;  // holds exactly one variable
};

// Types 448/524 in memory: a 16-bit length followed by the bytes.
constexpr int kPieceBytes = 3000;
struct PieceBuffer {
  uint16_t length;
  char bytes[kPieceBytes];
};

}  // namespace sabridge
