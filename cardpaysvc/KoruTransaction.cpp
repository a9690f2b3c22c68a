/*
 * Creates the payment client's transaction object through COM by its class id.
 */
#include "cardpaysvc/KoruTransaction.h"

#include "platform/com/com_client.h"

plat::ComPtr<koruclient::IKORUTransaction> CoKORUTransaction::Create() {
  return plat::CreateComObject<koruclient::IKORUTransaction>(koruclient::CLSID_KORUTransaction);
}
