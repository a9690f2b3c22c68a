// TGuardMemMap: the block that tells an outside watchdog that the program
// lives. 1040 bytes, little-endian:
//   0     4     the process id
//   4     1028  the executable's file name, NUL-terminated
//   1032  4     0 at registration, then left to the watchdog
//   1036  4     the notify value: 0 at registration, then a new random
//               number below 100000000 at every Notify
// The watchdog decides what a notify value that stops changing means.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bookfeedsvc/MemMapClasses.h"

class TGuardMemMap : public TBaseMapData {
 public:
  static constexpr int32_t kRecordSize = 1040;
  static constexpr size_t kPidOffset = 0;
  static constexpr size_t kNameOffset = 4;
  static constexpr size_t kNameSize = 1028;
  static constexpr size_t kWatchdogOffset = 1032;
  static constexpr size_t kNotifyOffset = 1036;

  // A whole number from 0 to count - 1.
  using TRandomSource = std::function<uint32_t(uint32_t count)>;
  static constexpr uint32_t kNotifyValues = 100000000;

  // With `registerClient`, writes a new record for this process. `random`
  // draws the notify values; empty: a generator seeded from the system's
  // entropy.
  TGuardMemMap(std::string mapName, std::string clientName, bool registerClient, TRandomSource random = {});

  // Writes a new notify value, keeping what the block holds otherwise; the
  // read and the write happen under one lock. When the block cannot be
  // locked nothing is written. Returns true.
  bool Notify();

  const std::string ClientName;  // not written into the block

 private:
  TRandomSource fRandom;
};
