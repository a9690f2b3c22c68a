// The binding of cardpaysvc to the payment client library's type library
// (koruclient/koruclient_TLB.h): its one creatable class.
#pragma once

#include "koruclient/koruclient_TLB.h"
#include "platform/com/com_ptr.h"

struct CoKORUTransaction {
  // A new KORUTransaction object, made in process through the registry by
  // its class id, as its IKORUTransaction interface. Raises EOleSysError
  // ("Class not registered", "No such interface supported", ...) or, when
  // the library's factory said why it failed, EOleException.
  static plat::ComPtr<koruclient::IKORUTransaction> Create();
};
