// The process-wide time-outs of the SOAP transport, in milliseconds. Every
// construction of a transaction object sets them again from the registry,
// so the values of the last object created hold for every later call in the
// process; each request reads them when it is made.
#pragma once

#include <cstdint>

namespace koruclient {

struct TSoapTimeouts {
  uint32_t fConnectTimeout = 0;  // 0: the transport's default
  uint32_t fSendTimeout = 0;
  uint32_t fReceiveTimeout = 0;
};

// Any thread; each value is written and read whole.
void SetConnectTimeout(uint32_t ms);
void SetSendTimeout(uint32_t ms);
void SetReceiveTimeout(uint32_t ms);
TSoapTimeouts CurrentSoapTimeouts();

}  // namespace koruclient
