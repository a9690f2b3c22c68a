// The fixture of the tests that drive libkoruclient.so from outside, the
// way cardpaysvc does: the library registered with comreg into a temporary
// registry, objects created by class id and called through their vtables,
// a fake payment service on 127.0.0.1 to talk to, and the client log on in
// a temporary folder (its registry values are written before the library
// is loaded, which happens at the first creation).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "koruclient/core/KORUSoapTransaction.h"
#include "koruclient/koruclient_TLB.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_ptr.h"
#include "testing/FakeSoapService.h"
#include "testing/TempDir.h"

namespace koruclient {

// Every parameter of Authorise, set to values that pass the input checks.
struct AuthoriseArgs {
  std::string PAN = "4111 1111 1111 1111";
  std::string ExpiryDate = "12/29";
  std::string StartDate = "01/20";
  std::string IssueNumber = "01";
  std::string CSC = "737";
  std::string CardHolderName = "A Holder";
  std::string Add1 = "1 High Street";
  std::string Add2, Add3, Add4, Add5;
  std::string Postcode = "AB1 2CD";
  std::string TransactionRef = "000042";
  std::string Amount = "12.50";
  int32_t TransactionType = 1;
  std::string TxRefGUID = "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}";
  std::string Currency = "GBP";
  std::string AuxData, AuxDataEncodingMethod;
  int32_t ProcessMode = 0;
  std::string TID, EMVTerminalType;
};

// Calls Authorise through the vtable with `args`.
plat::HRESULT CallAuthorise(IKORUTransaction* transaction, const AuthoriseArgs& args,
                            plat::ComPtr<IKORUTransactionResult>* result);

// A property read through its get accessor.
template <class I>
std::string TextOf(I* object, plat::HRESULT (I::*get)(plat::BSTR*)) {
  plat::ComBstr value;
  EXPECT_EQ((object->*get)(value.Out()), plat::S_OK);
  return value.Utf8();
}
template <class I>
int32_t IntOf(I* object, plat::HRESULT (I::*get)(int32_t*)) {
  int32_t value = -1;
  EXPECT_EQ((object->*get)(&value), plat::S_OK);
  return value;
}
template <class I>
int64_t AmountOf(I* object, plat::HRESULT (I::*get)(plat::CURRENCY*)) {
  plat::CURRENCY value{-1};
  EXPECT_EQ((object->*get)(&value), plat::S_OK);
  return value.int64;
}

// The thread's error information as "<description>|<source>"; "none" when
// there is none.
std::string TakeErrorInfo();

// The children of the operation element of a request: names and texts in
// order.
std::vector<std::pair<std::string, std::string>> RequestElements(const std::string& body);

// The answer envelope of `operation` whose result element holds `result`.
testing_gw::HttpTestReply ServiceAnswer(const std::string& operation, const std::string& result);

class KoruLibraryTest : public ::testing::Test {
 protected:
  static const std::string kLibrary;

  void SetUp() override;
  void TearDown() override;

  // True while libkoruclient.so is in this process.
  static bool Loaded();
  // The library's own DllCanUnloadNow.
  static plat::HRESULT CanUnloadNow();

  // Values under the library's key in HKEY_LOCAL_MACHINE.
  void SetDword(const char* name, uint32_t value);
  void SetString(const char* name, const std::string& value);

  // A new KORUTransaction with the credentials put in cardpaysvc's order,
  // then `address` (the fake service's by default).
  plat::ComPtr<IKORUTransaction> NewTransaction();
  plat::ComPtr<IKORUTransaction> NewTransaction(const std::string& address);

  std::string ServiceUrl() const { return service_.Url(kPath); }
  std::string LogText() const { return testing_gw::ReadFile(log_path_); }

  static constexpr char kPath[] = "/transactions/soap/transaction.asmx";
  static constexpr char kUsername[] = "merchant";
  static constexpr char kPassword[] = "pa55word";
  static constexpr char kPSPID[] = "PSP77";

  testing_gw::TempDir tmp_;
  testing_gw::ScopedEnv registry_{"GW_REGISTRY_ROOT", tmp_.File("registry")};
  std::string log_path_ = tmp_.File("koruclient.log");
  testing_gw::FakeSoapService service_;
};

}  // namespace koruclient
