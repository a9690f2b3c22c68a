// The statements that change a payment row: its status (with the GUID of
// its authorisation) and the final UPDATE of the outcome.
#include <string>

#include "cardpaysvc/CcDataModule.h"
#include "cardpaysvc/PaymentProc.h"
#include "kivlib/kivLogs.h"
#include "vcl/Format.h"
#include "vcl/Quoting.h"

// Both lists must be emptied together before another payment's values are queued, or that
// payment's UPDATE would repeat the previous one's.
void TMerrowPayment::ClearUpdate() {
  fUpdateNames.clear();
  fUpdateValues.clear();
}

// `raw` is for SQL expressions such as GETDATE(), which quoting would turn into plain text. Name
// and value share an index in the two lists.
void TMerrowPayment::AddUpdateValue(const std::string& name, const std::string& value, bool raw) {
  fUpdateNames.push_back(name);
  fUpdateValues.push_back(raw ? value : vcl::QuotedStr(value));
}

// Needs at least one queued value, since an empty SET list is not valid SQL.
std::string TMerrowPayment::UpdateSql(const std::string& id) const {
  std::string sql = "update dorvik.cc_payment set ";
  for (size_t i = 0; i < fUpdateNames.size(); ++i)
    sql += (i == 0 ? "" : ", ") + fUpdateNames[i] + "=" + fUpdateValues[i];
  return sql + " where cc_payment_id=" + id;
}

void TMerrowPayment::SetPaymentStatus(const std::string& id, const std::string& status,
                                      const std::string& guid) {
  LogFmt("Updating dorvik_status_code=%s where cc_payment_id=%s", {status, id});
  const std::string sql =
      guid.empty()
          ? vcl::Format("update dorvik.cc_payment set dorvik_status_code='%s' where cc_payment_id=%s",
                        {status, id})
          : vcl::Format("update dorvik.cc_payment set dorvik_status_code='%s', mw_txrefguid='%s' where "
                        "cc_payment_id=%s",
                        {status, guid, id});
  fDataModule.ExecSql(sql, true);
  // Commits at once, so the mark and its GUID survive if the process dies during the authorisation
  // that follows.
  fDataModule.CommitNow();
}
