/*
 * Sets up and drives the client library for the tests, from registration to unloading. SetUp
 * starts COM, registers the library by running comreg and writes the log settings; the first
 * NewTransaction then loads it. Tests call through the transaction, read the outcome with the
 * helpers here and compare requests parsed by RequestElements with the answers they built through
 * ServiceAnswer. TearDown expects every object to be gone, because the library has to leave the
 * process before the next test registers and loads it afresh.
 */
#include "koruclient/tests/KoruLibraryTest.h"

#include <dlfcn.h>

#include <pugixml.hpp>

#include "koruclient/core/KoruRegistry.h"
#include "platform/com/com_client.h"
#include "platform/com/com_create.h"
#include "platform/com/com_error_info.h"
#include "platform/com/com_init.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "testing/Process.h"

namespace koruclient {

using plat::ComBstr;

const std::string KoruLibraryTest::kLibrary = KORUCLIENT_LIBRARY;

plat::HRESULT CallAuthorise(IKORUTransaction* transaction, const AuthoriseArgs& a,
                            plat::ComPtr<IKORUTransactionResult>* result) {
  // Each temporary string lives until the end of the full call expression, which keeps the raw
  // pointers from Get valid while Authorise runs.
  const auto B = [](const std::string& text) { return ComBstr(text); };
  return transaction->Authorise(
      B(a.PAN).Get(), B(a.ExpiryDate).Get(), B(a.StartDate).Get(), B(a.IssueNumber).Get(), B(a.CSC).Get(),
      B(a.CardHolderName).Get(), B(a.Add1).Get(), B(a.Add2).Get(), B(a.Add3).Get(), B(a.Add4).Get(),
      B(a.Add5).Get(), B(a.Postcode).Get(), B(a.TransactionRef).Get(), B(a.Amount).Get(), a.TransactionType,
      B(a.TxRefGUID).Get(), B(a.Currency).Get(), B(a.AuxData).Get(), B(a.AuxDataEncodingMethod).Get(),
      a.ProcessMode, B(a.TID).Get(), B(a.EMVTerminalType).Get(), result->Put());
}

// As usual in COM, GetErrorInfo hands the information over and clears it, so a second call in a
// row gives "none".
std::string TakeErrorInfo() {
  plat::ComPtr<plat::IErrorInfo> info;
  if (plat::GetErrorInfo(0, info.Put()) != plat::S_OK) return "none";
  ComBstr description, source;
  info->GetDescription(description.Out());
  info->GetSource(source.Out());
  return description.Utf8() + "|" + source.Utf8();
}

std::vector<std::pair<std::string, std::string>> RequestElements(const std::string& body) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_buffer(body.data(), body.size()));
  std::vector<std::pair<std::string, std::string>> elements;
  // Steps from the Envelope to its first child, the Body, and on to the operation element. A
  // Header before the Body would break this path. In pugixml a missing node yields an empty node,
  // so a malformed request gives an empty list.
  const pugi::xml_node operation = document.document_element().first_child().first_child();
  for (pugi::xml_node child : operation.children()) elements.emplace_back(child.name(), child.text().get());
  return elements;
}

// `result` goes in unescaped, so callers can pass markup or a bare value: Settle with 50123 gives
// a SettleResult element holding just that number.
testing_gw::HttpTestReply ServiceAnswer(const std::string& operation, const std::string& result) {
  return testing_gw::SoapEnvelopeReply("<" + operation + "Response xmlns=\"" + kServiceNamespace + "\"><" +
                                       operation + "Result>" + result + "</" + operation + "Result></" +
                                       operation + "Response>");
}

void KoruLibraryTest::SetUp() {
  ASSERT_EQ(plat::CoInitialize(), plat::S_OK);
  // comreg is a separate process. It finds the temporary registry through the environment variable
  // that the fixture's registry_ member set on construction, before SetUp runs.
  const testing_gw::ProcessResult r = testing_gw::RunProcess({std::string(GW_BIN_DIR) + "/comreg", kLibrary});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  SetDword("LoggingLevel", 1);
  SetString("LogPath", log_path_);
}

void KoruLibraryTest::TearDown() {
  // The test body's local pointers are already released by now, so a library still loaded after
  // this points to a leaked reference.
  plat::CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded()) << "an object of the library outlived its test";
  plat::CoUninitialize();
}

bool KoruLibraryTest::Loaded() {
  // RTLD_NOLOAD gives a handle only if the library is already present, but that handle counts as a
  // reference and has to be closed again.
  void* handle = dlopen(kLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

plat::HRESULT KoruLibraryTest::CanUnloadNow() {
  // Holds its own reference to the module, so the code stays mapped during the call.
  plat::UniqueModule module(plat::LoadLibrary(kLibrary));
  plat::DllCanUnloadNowFunc entry = nullptr;
  EXPECT_TRUE(plat::GetProcAddressAs(module.get(), "DllCanUnloadNow", &entry));
  return entry != nullptr ? entry() : plat::E_FAIL;
}

void KoruLibraryTest::SetDword(const char* name, uint32_t value) {
  plat::UniqueHkey key;
  // A failed ASSERT leaves only this helper; the test that called it carries on.
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kKoruRegistryKey, plat::KEY_ALL_ACCESS, key.Put()),
            plat::ERROR_SUCCESS);
  EXPECT_EQ(plat::RegSetDword(key.get(), name, value), plat::ERROR_SUCCESS);
}

void KoruLibraryTest::SetString(const char* name, const std::string& value) {
  plat::UniqueHkey key;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kKoruRegistryKey, plat::KEY_ALL_ACCESS, key.Put()),
            plat::ERROR_SUCCESS);
  EXPECT_EQ(plat::RegSetString(key.get(), name, value), plat::ERROR_SUCCESS);
}

plat::ComPtr<IKORUTransaction> KoruLibraryTest::NewTransaction() { return NewTransaction(ServiceUrl()); }

plat::ComPtr<IKORUTransaction> KoruLibraryTest::NewTransaction(const std::string& address) {
  plat::ComPtr<IKORUTransaction> transaction = plat::CreateComObject<IKORUTransaction>(CLSID_KORUTransaction);
  // Every put has to succeed, whatever the address; a bad one shows only when an operation is
  // called.
  EXPECT_EQ(transaction->put_Username(ComBstr(std::string_view(kUsername)).Get()), plat::S_OK);
  EXPECT_EQ(transaction->put_Password(ComBstr(std::string_view(kPassword)).Get()), plat::S_OK);
  EXPECT_EQ(transaction->put_PSPID(ComBstr(std::string_view(kPSPID)).Get()), plat::S_OK);
  EXPECT_EQ(transaction->put_ServerAddress(ComBstr(address).Get()), plat::S_OK);
  return transaction;
}

}  // namespace koruclient
