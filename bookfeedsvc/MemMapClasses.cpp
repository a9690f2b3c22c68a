/*
 * Keeps a block of shared memory and its mutex open for the object's life and copies whole records
 * between the block and private memory. The constructor makes both or throws. After that ReadData
 * and WriteData each lock, copy and unlock, and a failed lock means nullptr or an unwritten
 * record, not an exception.
 */
#include "bookfeedsvc/MemMapClasses.h"

#include <cstring>

#include "kivlib/kivLogs.h"
#include "kivlib/kivUtils.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"

// MutexName is built from the member MapName, since the parameter has been moved from by then;
// this relies on MapName being declared first.
TBaseMapData::TBaseMapData(std::string mapName, int32_t mapSize)
    : MapName(std::move(mapName)), MutexName(MapName + "__mutex"), MapSize(mapSize) {
  vcl::Assert(!MapName.empty(), "MapName <> ''");
  vcl::Assert(MapSize > 0, "MapSize > 0");
  InitMapping();
}

TBaseMapData::~TBaseMapData() { DoneMapping(); }

bool TBaseMapData::InitMapping() {
  Log("Initializing mapping object", 1);
  const auto fail = [this](const char* what) {
    LogLastError(what, 0, 1);
    fMapping.reset();
    fMutex.reset();
    LogFmt("Initializing mapping object finished (%s)", {ResultWord(false)}, -1);
    throw vcl::Exception("InitFileMapping failed");
  };
  fBuffer.assign(static_cast<size_t>(MapSize), 0);
  fMutex = plat::NamedMutex::Create(MutexName);
  if (!fMutex) fail("Cannot initialize mutex");
  fMapping = plat::SharedMemory::Create(MapName, static_cast<size_t>(MapSize));
  if (!fMapping) fail("Cannot create file mapping");
  LogFmt("Initializing mapping object finished (%s)", {ResultWord(true)}, -1);
  return true;
}

bool TBaseMapData::DoneMapping() {
  Log("Finalizing mapping object", 1);
  fBuffer.clear();
  fMutex.reset();
  fMapping.reset();
  LogFmt("Finalizing mapping object finished (%s)", {ResultWord(true)}, -1);
  return true;
}

bool TBaseMapData::Lock() {
  const uint32_t result = fMutex->Wait(LockTimeout);
  switch (result) {
    case plat::WAIT_OBJECT_0:
      return true;
    case plat::WAIT_ABANDONED:
      Log("Lock failed: WAIT_ABANDONED");
      // Callers skip Unlock after false, so the ownership granted by this wait must be given up
      // here, or this thread would keep the mutex.
      fMutex->Release();
      return false;
    case plat::WAIT_TIMEOUT:
      Log("Lock failed: WAIT_TIMEOUT");
      return false;
    default:
      LogFmt("Lock failed: %d", {result});
      return false;
  }
}

void TBaseMapData::Unlock() { fMutex->Release(); }

// The result points into fBuffer, which the next successful ReadData overwrites; changes made
// there reach the block only through WriteData.
uint8_t* TBaseMapData::ReadData() {
  if (!Lock()) return nullptr;
  std::memcpy(fBuffer.data(), fMapping->data(), fBuffer.size());
  Unlock();
  return fBuffer.data();
}

void TBaseMapData::WriteData(const uint8_t* record) {
  if (!Lock()) return;
  std::memcpy(fMapping->data(), record, fBuffer.size());
  Unlock();
}
