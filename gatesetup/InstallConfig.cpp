#include "gatesetup/InstallConfig.h"

// The file names are those of the built programs and libraries: programs
// without an extension, libraries as "libNAME.so"; each XML-configured
// service's parameter is its options file, whose service/name is the
// service's name.
void FillGatewayTable(TGwList& list, TSCMan* scm) {
  list.SCMan = scm;

  TGw* guard = list.AddGateway("Guardian", "guard");
  guard->AddFile("websyncguard");
  guard->AddService("gw_guard_all", "");
  guard->AddFile("websyncguard.ini");

  TGw* dorvik = list.AddGateway("Dorvik gateway", "dorvik");
  dorvik->AddFile("websyncsvc");
  dorvik->AddService("gw_dorvik_live", "__m_live.xml");
  dorvik->AddService("gw_dorvik_test", "__m_test.xml");
  dorvik->AddService("gw_dorvik_clone", "__m_clone.xml");
  dorvik->AddFile("__bi-di_live.xml");
  dorvik->AddFile("__bi-di_test.xml");
  dorvik->AddFile("libsabridge80.so");

  TGw* cc = list.AddGateway("CC gateway", "cc");
  cc->AddFile("cardpaysvc");
  cc->AddService("gw_cc_live", "cardpaysvc_live.xml");
  cc->AddService("gw_cc_test", "cardpaysvc_test.xml");
  cc->AddFile("libkoruclient.so");
  cc->AddFile("libsabridge80.so");
  cc->AddFile("config.cmd");

  TGw* kesto = list.AddGateway("Kesto gateway", "kesto");
  kesto->AddFile("bookfeedsvc");
  kesto->AddService("KestoToDorvikGw", "");
  kesto->AddFile("bookfeedsvc.i");
  kesto->AddFile("config.cmd");
}
