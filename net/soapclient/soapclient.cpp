// libsoapclient.so: an in-process COM server with one creatable class, the
// SOAP client of ProgID "MSSOAP.SoapClient", for callers that call a
// partner's SOAP service late-bound:
//
//   client = CreateOleObject("MSSOAP.SoapClient")
//   client.mssoapinit(address of the service description)
//   answer = client.<operation>(text, ...)      one text per input part
//
// Its members (net/SoapClient.h says what each does):
//   mssoapinit(WSDLFile)        reads the description at that http(s)
//                               address; its operations become methods of
//                               the object, named as in the description
//                               (any case), each taking and returning texts
//   ConnectTimeout, Timeout     properties, milliseconds: connecting, and a
//                               whole call or mssoapinit (defaults 30000 and
//                               300000; 0 or less gives the default back)
//   Abort()                     from any thread: ends the call in flight
//                               and makes every later call fail
// Every failure (the description cannot be read or used, the service
// cannot be reached or takes too long, a SOAP fault, an HTTP status other
// than 200, an answer that cannot be read) fails the call with E_FAIL and
// a description naming the cause, which a late-bound caller receives as
// EOleException. A request is never sent twice.
//
// Registering it with comreg writes the class into HKEY_CLASSES_ROOT.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "net/SoapClient.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_registration.h"
#include "platform/com/com_server.h"

namespace soapclient {

namespace {

using plat::BSTR;
using plat::HRESULT;

inline constexpr plat::GUID LIBID_soapclient = {
    0x077AD5A3, 0xDDCF, 0x4577, {0x84, 0x51, 0x0A, 0xCD, 0x10, 0x93, 0x29, 0x63}};
inline constexpr plat::IID IID_ISoapClient = {
    0xA0BE0B76, 0xA894, 0x4E0B, {0xB7, 0xD1, 0xCD, 0xEC, 0xF3, 0x7C, 0xB0, 0x40}};
inline constexpr plat::CLSID CLSID_SoapClient = {
    0xB6F3CB3C, 0x6C8D, 0x4074, {0x92, 0xBB, 0xF3, 0xD2, 0x97, 0x8A, 0x34, 0x78}};

// Dispatch ids: 1 mssoapinit, 2 ConnectTimeout, 3 Timeout, 4 Abort; the
// operations of the description from plat::RuntimeMembers::kFirstRuntimeId.
struct ISoapClient : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_ISoapClient;
  using Base = plat::IDispatch;

  virtual HRESULT mssoapinit(BSTR WSDLFile) = 0;
  virtual HRESULT get_ConnectTimeout(int32_t* value) = 0;
  virtual HRESULT put_ConnectTimeout(int32_t value) = 0;
  virtual HRESULT get_Timeout(int32_t* value) = 0;
  virtual HRESULT put_Timeout(int32_t value) = 0;
  virtual HRESULT Abort() = 0;

 protected:
  ~ISoapClient() = default;
};

constexpr plat::DispMember kMembers[] = {
    plat::DispMethod<&ISoapClient::mssoapinit>(1, "mssoapinit", "WSDLFile"),
    plat::DispGet<&ISoapClient::get_ConnectTimeout>(2, "ConnectTimeout"),
    plat::DispPut<&ISoapClient::put_ConnectTimeout>(2, "ConnectTimeout"),
    plat::DispGet<&ISoapClient::get_Timeout>(3, "Timeout"),
    plat::DispPut<&ISoapClient::put_Timeout>(3, "Timeout"),
    plat::DispMethod<&ISoapClient::Abort>(4, "Abort"),
};
constexpr plat::DispInterface kInterface = {IID_ISoapClient, "ISoapClient", "Dispatch interface for SoapClient Object",
                                            1, 0, kMembers};

// The caller sees the cause in its own words, under E_FAIL.
template <class Body>
void Failing(Body&& body) {
  try {
    body();
  } catch (const net::ESoapError& e) {
    throw plat::EOleSysError(e.what(), plat::E_FAIL);
  }
}

class TSoapClient : public plat::ComObject<plat::DualInterfaceWithRuntimeMembers<ISoapClient, kInterface>> {
 public:
  HRESULT mssoapinit(BSTR WSDLFile) override {
    return Guard([&] { Failing([&] { soap_.Init(plat::Utf8FromBstr(WSDLFile)); }); });
  }
  HRESULT get_ConnectTimeout(int32_t* value) override {
    *value = static_cast<int32_t>(soap_.ConnectTimeout().count());
    return plat::S_OK;
  }
  HRESULT put_ConnectTimeout(int32_t value) override {
    soap_.SetConnectTimeout(std::chrono::milliseconds(std::max(value, 0)));
    return plat::S_OK;
  }
  HRESULT get_Timeout(int32_t* value) override {
    *value = static_cast<int32_t>(soap_.Timeout().count());
    return plat::S_OK;
  }
  HRESULT put_Timeout(int32_t value) override {
    soap_.SetTimeout(std::chrono::milliseconds(std::max(value, 0)));
    return plat::S_OK;
  }
  HRESULT Abort() override {
    soap_.Abort();
    return plat::S_OK;
  }

  bool FindRuntimeMember(std::string_view name, plat::DISPID* id, plat::UINT* param_count) override {
    const net::SoapOperation* operation = soap_.Description().Find(name);
    if (operation == nullptr) return false;
    *id = kFirstRuntimeId + static_cast<plat::DISPID>(operation - soap_.Description().operations.data());
    *param_count = static_cast<plat::UINT>(operation->input.size());
    return true;
  }
  bool RuntimeMemberParams(plat::DISPID id, plat::UINT* param_count) override {
    const net::SoapOperation* operation = ById(id);
    if (operation != nullptr) *param_count = static_cast<plat::UINT>(operation->input.size());
    return operation != nullptr;
  }
  HRESULT CallRuntimeMember(plat::DISPID id, std::span<const std::string> args, std::string* result) override {
    return Guard([&] { Failing([&] { *result = soap_.Call(*ById(id), args); }); });
  }

 protected:
  const char* ErrorSource() const override { return "MSSOAP.SoapClient"; }

 private:
  const net::SoapOperation* ById(plat::DISPID id) const {
    const auto& operations = soap_.Description().operations;
    const size_t index = static_cast<size_t>(id - kFirstRuntimeId);
    return id >= kFirstRuntimeId && index < operations.size() ? &operations[index] : nullptr;
  }

  net::SoapClient soap_;
};

constexpr plat::ComClass kClasses[] = {
    {CLSID_SoapClient, "SoapClient", "SoapClient Object", &plat::CreateInstanceOf<TSoapClient>},
};
constexpr const plat::DispInterface* kInterfaces[] = {&kInterface};
constexpr plat::ComServerInfo kServer = {"MSSOAP", LIBID_soapclient, 1, 0, "SOAP client objects", kClasses,
                                         kInterfaces};

}  // namespace

}  // namespace soapclient

#define SOAPCLIENT_EXPORT extern "C" __attribute__((visibility("default")))

SOAPCLIENT_EXPORT plat::HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
  return plat::GetServerClassObject(soapclient::kServer, clsid, iid, object);
}
SOAPCLIENT_EXPORT plat::HRESULT DllCanUnloadNow() { return plat::ServerCanUnloadNow(); }
SOAPCLIENT_EXPORT plat::HRESULT DllRegisterServer() { return plat::RegisterServer(soapclient::kServer); }
SOAPCLIENT_EXPORT plat::HRESULT DllUnregisterServer() { return plat::UnregisterServer(soapclient::kServer); }
