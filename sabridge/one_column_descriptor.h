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
    std::memset(&da_, 0, sizeof da_);
    std::memcpy(da_.sqldaid, "SQLDA   ", 8);
    da_.sqldabc = static_cast<int32_t>(SQLDASIZE(1));
    da_.sqln = 1;
    da_.sqld = 1;
    da_.sqlvar[0].sqltype = type;
    da_.sqlvar[0].sqllen = length;
    da_.sqlvar[0].sqldata = data;
    da_.sqlvar[0].sqlind = indicator;
  }
  OneColumnDescriptor(const OneColumnDescriptor&) = delete;
  OneColumnDescriptor& operator=(const OneColumnDescriptor&) = delete;

  SQLDA* get() { return &da_; }

 private:
  SQLDA da_;  // holds exactly one variable
};

// Types 448/524 in memory: a 16-bit length followed by the bytes.
constexpr int kPieceBytes = 3000;
struct PieceBuffer {
  uint16_t length;
  char bytes[kPieceBytes];
};

}  // namespace sabridge
