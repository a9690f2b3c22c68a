// TBaseMapData: a named block of shared memory that another process (the
// watchdog) reads and writes too, guarded by a named mutex of the block's
// name followed by "__mutex". Whichever side comes first makes them; the
// other opens what is there (platform/shared_memory.h, named_mutex.h).
//
// Every access holds the mutex at most LockTimeout ms; a mutex the other
// side holds longer, or whose owner died, fails that access (logged), and
// the caller goes on. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class NamedMutex;
class SharedMemory;
}  // namespace plat

class TBaseMapData {
 public:
  // Makes or opens the block `mapName` of `mapSize` bytes and its mutex
  // (InitMapping). Raises "InitFileMapping failed" after logging which of
  // them failed and why.
  TBaseMapData(std::string mapName, int32_t mapSize);
  virtual ~TBaseMapData();  // DoneMapping
  TBaseMapData(const TBaseMapData&) = delete;
  TBaseMapData& operator=(const TBaseMapData&) = delete;

  // Owns the mutex (once more) within LockTimeout: true. Otherwise false,
  // logged as "Lock failed: WAIT_TIMEOUT", "Lock failed: WAIT_ABANDONED"
  // (the ownership such a wait grants is given back at once) or "Lock
  // failed: <code>".
  bool Lock();
  // Gives up one level of ownership.
  void Unlock();
  // A private copy of the whole block, read under the lock; nullptr when
  // the lock failed.
  uint8_t* ReadData();
  // Writes MapSize bytes of `record` into the block under the lock;
  // nothing when the lock failed.
  void WriteData(const uint8_t* record);

  const std::string MapName;
  const std::string MutexName;
  const int32_t MapSize;
  uint32_t LockTimeout = 5000;

 private:
  bool InitMapping();
  bool DoneMapping();

  std::unique_ptr<plat::NamedMutex> fMutex;
  std::vector<uint8_t> fBuffer;
  std::unique_ptr<plat::SharedMemory> fMapping;  // its data() is the view
};
