// The installer's model: the list of gateways (TGwList), a gateway with its
// files and services (TGw), a service of it (TGwSvc), and ExecAndWait, which
// runs the outside programs.
//
// A gateway is a folder of files under the install root; its first file is
// its program, which registers and removes its services itself ("-i" and
// "-u" with the service's parameter). Files are copied from the folder the
// installer's archive was unpacked into. Nothing is cached: every state is
// read anew from the disk and the service manager.
//
// Everything runs on the installer's window thread; ExecAndWait and the
// service waits block it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kivlib/kivServiceTools.h"

// Runs `argv` (argv[0] the program, never through a shell) in `folder`
// with the installer's environment and output streams, and waits for it in
// steps of 100 ms. Returns its exit code; -1 when it cannot be started or
// did not exit normally. No caller looks at it: the next refresh shows
// what the program did.
int ExecAndWait(const std::vector<std::string>& argv, const std::string& folder);

class TGw;
class TGwList;

class TGwSvc {
 public:
  TGwSvc(TGw* gateway, std::string service_name, std::string param);

  TGw* Gateway;
  std::string Param;  // given to the program's "-i" and "-u"; "" for none
  std::string ServiceName;

  // Each opens the service through the shared wrapper, works, and closes it
  // again; any error gives the default result (false, "").
  bool IsRegistered();
  std::string BinaryPath();  // the command line as registered
  bool IsRunning();
  // Runs the gateway program with "-i" (or "-u") and Param, in the install
  // folder, and waits; its outcome shows in the next refresh.
  void Register();
  void Unregister();
  // The wrapper's start or stop with its wait; errors and the result are
  // ignored.
  void Start();
  void Stop();
  TSCMan* SCMan() const;

 private:
  void RunProgram(const char* option);
};

class TGw {
 public:
  TGw(TGwList* owner, std::string caption, std::string folder);

  std::vector<std::string> FileList;  // the first is the program
  std::string Folder;
  TGwList* Owner;
  std::string Caption;
  TSCMan* SCMan = nullptr;

  void AddFile(const std::string& name);
  // Appends the service; a parameter is also one of the gateway's files.
  TGwSvc* AddService(const std::string& name, const std::string& param);
  TGwSvc* Services(size_t index) const { return fServices.at(index).get(); }
  size_t ServiceCount() const { return fServices.size(); }

  // Raises "Directory %s\r\n already exists. Please remove it manually"
  // when anything stands at the install folder; otherwise makes it, copies
  // every file (a failed copy only leaves the file missing) and runs
  // "config.cmd" with "init".
  void CopyFiles();
  // Raises "Directory %s\r\n DOES NOT exists." when the install folder is
  // not a folder; otherwise runs "config.cmd" with "done" and removes the
  // folder natively, strictly inside the install root.
  void RemoveFiles();
  // Runs the install folder's "config.cmd" through /bin/sh with `param`,
  // when there is one.
  void RunConfig(const std::string& param);

  std::string InstallDir() const;  // root/folder/
  std::string SourceDir() const;   // source/folder/
  std::string ExePath() const;     // install folder and first file; "" without files
  bool IsInstalled() const { return FilesPresent(InstallDir()); }
  bool SourceComplete() const { return FilesPresent(SourceDir()); }
  // `folder` is a folder (not a link to one) holding every file.
  bool FilesPresent(const std::string& folder) const;

 private:
  std::vector<std::unique_ptr<TGwSvc>> fServices;
};

class TGwList {
 public:
  std::string RootDir;        // the install root
  TSCMan* SCMan = nullptr;    // shared, not owned
  std::string SourceDir;      // the unpacked install files

  TGw* AddGateway(const std::string& caption, const std::string& folder);
  TGw* Gateways(size_t index) const { return fGateways.at(index).get(); }
  size_t Count() const { return fGateways.size(); }
  void SetRootDir(const std::string& path) { RootDir = path; }
  void SetSourceDir(const std::string& path) { SourceDir = path; }

 private:
  std::vector<std::unique_ptr<TGw>> fGateways;
};
