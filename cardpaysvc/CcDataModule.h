// The data module of cardpaysvc: the shared TdmBase (sadata/dBase.h) with
// its two differences. It creates no connection variables after
// connecting, and it logs every statement it runs ("Executing %s") before
// running it.
#pragma once

#include <string>

#include "sadata/dBase.h"

class TCcDataModule : public TdmBase {
 public:
  bool ExecSql(const std::string& sql, bool reraise) override;
  void InitSessionVariables() override {}

  // Makes what the statements since the last commit wrote permanent, when
  // the connection runs its own transactions (db/transactions); without
  // them every statement has committed already. Raises what the commit
  // raises.
  void CommitNow();
  // Undoes what a failed statement may have left open, likewise only with
  // db/transactions; failures are logged, never raised.
  void RollbackNow();
};
