// Registration of an in-process server in HKEY_CLASSES_ROOT: the bodies of
// its DllRegisterServer and DllUnregisterServer (platform/com/com_server.h).
//
// RegisterServer writes, with "X.Y" the hexadecimal version and PATH the
// absolute path of the server library (the file the server's code was
// loaded from):
//   TypeLib\{libid}\X.Y                   (default) help text
//   TypeLib\{libid}\X.Y\0\linux64         (default) PATH
//   TypeLib\{libid}\X.Y\FLAGS             (default) "0"
//   TypeLib\{libid}\X.Y\HELPDIR           (default) the folder of PATH
//   Interface\{iid}                       (default) interface name
//   Interface\{iid}\TypeLib               (default) {libid}, Version "X.Y"
// and for each class, in the order listed:
//   CLSID\{clsid}                         (default) description (when it has one)
//   CLSID\{clsid}\InprocServer32          (default) PATH, ThreadingModel "Apartment"
//   CLSID\{clsid}\ProgID                  (default) "<library name>.<class name>"
//   CLSID\{clsid}\TypeLib                 (default) {libid}
//   CLSID\{clsid}\Version                 (default) "X.Y"
//   <ProgID>                              (default) description (when it has one)
//   <ProgID>\CLSID                        (default) {clsid}
// Registering again overwrites these values. UnregisterServer deletes these
// keys with everything below them (a ProgID only while it still names this
// server's class; TypeLib\{libid} only when no other version is left under
// it); keys already gone are no failure.
//
// Both answer S_OK, or the registry's error as an HRESULT
// (HRESULT_FROM_WIN32) with the thread's error information naming the key
// and, when the store was at fault, the hive file or folder. A failure in
// the middle leaves what was written before it.
#pragma once

#include "platform/com/com_server.h"

namespace plat {

HRESULT RegisterServer(const ComServerInfo& server);
HRESULT UnregisterServer(const ComServerInfo& server);

}  // namespace plat
