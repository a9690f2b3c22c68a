// The demo's card processor: the transaction service's Authorise as a card
// processor would answer it, for the card payment demo. It authorises
// amounts up to 500.00 and declines larger ones (result code 51649);
// every other operation gets a SOAP fault. It keeps no card data: its
// summary of a call shows the card number masked.
//
// Any thread; one lock.
#pragma once

#include <string>

#include "vcl/Mutex.h"

class TDemoCardProcessor {
 public:
  // The answer document to one POSTed request `body`, and the HTTP status
  // it goes with (200, or 500 for a fault); `summary` gets one line for
  // the processor's log.
  std::string Answer(const std::string& body, int& status, std::string& summary);

 private:
  vcl::Mutex lock_;
  int authorised_ GUARDED_BY(lock_) = 0;
};
