// The watchdog block of this program: "KestoGatewayExchange", guarded by
// "KestoGatewayExchange__mutex".
#pragma once

#include "bookfeedsvc/GuardTools.h"

class TKestoGuardMemMap : public TGuardMemMap {
 public:
  explicit TKestoGuardMemMap(bool registerClient, TRandomSource random = {})
      : TGuardMemMap("KestoGatewayExchange", "KestoToDorvikGw", registerClient, std::move(random)) {}
};
