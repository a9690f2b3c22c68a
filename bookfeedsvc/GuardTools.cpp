/*
 * Writes and refreshes a fixed-size record in a named memory block. The constructor can lay down a
 * fresh record holding the process id and the executable's name. Notify later reads the block,
 * replaces four bytes and writes it back, so the other fields survive.
 */
#include "bookfeedsvc/GuardTools.h"

#include <array>
#include <cstring>
#include <random>

#include "kivlib/kivLogs.h"
#include "platform/process_args.h"
#include "vcl/Assert.h"
#include "vcl/FilePaths.h"

namespace {

// Shifting the bytes out one by one fixes their order whatever the machine's own: 0x01020304 is
// stored as 04 03 02 01.
void PutUInt32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

TGuardMemMap::TRandomSource EntropySource() {
  return [generator = std::mt19937(std::random_device{}())](uint32_t count) mutable {
    return std::uniform_int_distribution<uint32_t>(0, count - 1)(generator);
  };
}

}  // namespace

TGuardMemMap::TGuardMemMap(std::string mapName, std::string clientName, bool registerClient, TRandomSource random)
    : TBaseMapData(std::move(mapName), kRecordSize),
      ClientName(std::move(clientName)),
      fRandom(random ? std::move(random) : EntropySource()) {
  vcl::Assert(!ClientName.empty(), "ClientName <> ''");
  if (!registerClient) return;
  std::array<uint8_t, kRecordSize> record{};
  PutUInt32(&record[kPidOffset], plat::GetCurrentProcessId());
  // Cutting at kNameSize - 1 leaves at least one byte of the zeroed record as the terminator.
  const std::string name = vcl::ExtractFileName(plat::ProgramPath()).substr(0, kNameSize - 1);
  std::memcpy(&record[kNameOffset], name.data(), name.size());
  WriteData(record.data());
}

bool TGuardMemMap::Notify() {
  const bool locked = Lock();
  try {
    if (uint8_t* block = ReadData()) {
      const uint32_t value = fRandom(kNotifyValues);
      LogFmt("Notify (%d)", {value});
      PutUInt32(block + kNotifyOffset, value);
      WriteData(block);
    }
  } catch (...) {
    if (locked) Unlock();
    throw;
  }
  if (locked) Unlock();
  return true;
}
