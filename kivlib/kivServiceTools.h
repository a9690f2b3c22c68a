// TSCMan: one connection to the service control manager and at most one
// open service at a time. The installer opens a service by name, reads its
// state and configuration, starts or stops it and waits until the start or
// stop has finished, then closes it again.
//
// Failures to open the manager or a service, to read the status or the
// configuration, to start and to stop end with the silent abort (SilentAbort:
// an EAbort that carries nothing for the user and that the installer's
// callers catch); acting without an open service raises EServiceException
// "Service not opened".
//
// Waits are timed by the clock given at creation (the message clock by
// default), which tests replace. One thread at a time; the waits block it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/service_manager.h"
#include "platform/unique_service_handle.h"
#include "vcl/Exception.h"

VCL_DECLARE_EXCEPTION(EServiceException, vcl::Exception);

// Ends the current operation without a message for the user.
[[noreturn]] void SilentAbort();

class TSCMan {
 public:
  // Opens the local service control manager with full access. When it
  // cannot be opened, logs "Failed to open service control manager" with the
  // last error (level 1) and ends with the silent abort.
  explicit TSCMan(plat::Clock* clock = nullptr);
  ~TSCMan();
  TSCMan(const TSCMan&) = delete;
  TSCMan& operator=(const TSCMan&) = delete;

  uint32_t LastError = 0;  // saved after a failed close, start or stop
  bool Verbose = true;     // log failures to open the manager or a service
  plat::SERVICE_STATUS Status;  // the status last read
  uint32_t OldCheckPoint = 0;   // checkpoint at the wait's last progress
  uint32_t StartTick = 0;       // clock tick (ms) of the wait's last progress
  uint32_t WaitTime = 0;        // the wait's current sleep in ms

  // Closes any open service, then opens `name` with full access; true on
  // success. A failure is logged (when Verbose) as "Failed to open service
  // "NAME"" with the last error, and ends with the silent abort.
  bool Open(const std::string& name);
  // Closes the open service and forgets the configuration; true when no
  // service is open afterwards (a failed close keeps the handle and saves
  // the error).
  bool Close();
  // EServiceException "Service not opened" when no service is open.
  void CheckOpen() const;
  // Reads the status into Status and returns its current state; the silent
  // abort when it cannot be read (no service open included).
  uint32_t GetState();
  // Starts the open service and waits while it is start pending; true when
  // it runs. A refused start saves the error and aborts silently.
  bool Start();
  // Sends STOP to the open service and waits while it is stop pending; true
  // when it stopped. A refused control saves the error and aborts silently.
  bool Stop();
  // While the state is `pending`: sleeps a tenth of the wait hint (at least
  // 1000, at most 10000 ms); the wait ends when the checkpoint has not grown
  // for longer than the wait hint. True when the state is `target` then.
  bool WaitForState(uint32_t pending, uint32_t target);
  // The open service's configuration, owned here until the next GetConfig
  // or Close.
  const plat::QUERY_SERVICE_CONFIG& GetConfig();
  void SaveLastError();

  bool IsOpen() const { return ServiceHandle.valid(); }

 private:
  uint32_t Tick();
  void Sleep(uint32_t ms);

  plat::Clock& fClock;
  // In this order, so that the service's handle is closed before the
  // manager's.
  plat::UniqueServiceHandle ManagerHandle;
  plat::UniqueServiceHandle ServiceHandle;
  std::unique_ptr<plat::QUERY_SERVICE_CONFIG> Config;
};
