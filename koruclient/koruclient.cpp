// libkoruclient.so, the payment client library: an in-process COM server
// with six creatable classes, and its four exports.
//
// Loading the library makes the client log (ClientLog.cpp); unloading it
// writes the log's closing entry and frees it. Registering it with comreg
// writes its classes into HKEY_CLASSES_ROOT with ProgIDs
// "koruclient.<class name>".
#include "koruclient/CardInfou.h"
#include "koruclient/KORUTransactionu.h"
#include "koruclient/TokenResponseu.h"
#include "koruclient/TransactionResultu.h"
#include "platform/com/com_registration.h"
#include "platform/com/com_server.h"

namespace koruclient {

namespace {

// In the order the classes' factories are set up.
constexpr plat::ComClass kClasses[] = {
    {CLSID_KORUTransactionResult, "KORUTransactionResult", "KORUTransactionResult Object",
     &plat::CreateInstanceOf<TKORUTransactionResult>},
    {CLSID_KORUTransactionSummary, "KORUTransactionSummary", "",
     &plat::CreateInstanceOf<TKORUTransactionSummary>},
    {CLSID_KORUTransactionSummaries, "KORUTransactionSummaries", "KORUTransactionSummaries Object",
     &plat::CreateInstanceOf<TKORUTransactionSummaries>},
    {CLSID_KORUTokenResponse, "KORUTokenResponse", "KORUTokenResponse Object",
     &plat::CreateInstanceOf<TKORUTokenResponse>},
    {CLSID_KORUCardInfo, "KORUCardInfo", "KORUCardInfo Object", &plat::CreateInstanceOf<TKORUCardInfo>},
    {CLSID_KORUTransaction, "KORUTransaction", "KORUTransaction Object",
     &plat::CreateInstanceOf<TKORUTransaction>},
};

// In the order of the type library.
constexpr const plat::DispInterface* kInterfaces[] = {
    &kIKORUTransaction,
    &kIKORUCardInfo,
    &kIKORUTokenResponse,
    &kIKORUTransactionResult,
    &kIKORUTransactionSummaries,
    &kIKORUTransactionSummary,
};

constexpr plat::ComServerInfo kServer = {
    "koruclient", LIBID_koruclient, 1, 0, "koruclient Library", kClasses, kInterfaces};

}  // namespace

}  // namespace koruclient

#define KORUCLIENT_EXPORT extern "C" __attribute__((visibility("default")))

KORUCLIENT_EXPORT plat::HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid,
                                                  void** object) {
  return plat::GetServerClassObject(koruclient::kServer, clsid, iid, object);
}
KORUCLIENT_EXPORT plat::HRESULT DllCanUnloadNow() { return plat::ServerCanUnloadNow(); }
KORUCLIENT_EXPORT plat::HRESULT DllRegisterServer() { return plat::RegisterServer(koruclient::kServer); }
KORUCLIENT_EXPORT plat::HRESULT DllUnregisterServer() { return plat::UnregisterServer(koruclient::kServer); }
