// The core's reports to an outside SQL monitor.
#include "sadata/SaDbBase.h"
#include "sadata/SaDsBase.h"

// The monitor link comes with THWNDConnect; until then the core has none
// and reports nothing.
void TSaDbBase::CreateMonitor() {}
void TSaDbBase::FreeMonitor() noexcept {}
void TSaDbBase::ActivateMonitor() noexcept {}
bool TSaDbBase::MonitorActive() const { return false; }
void TSaDbBase::SendToMonitor(const std::string& text) noexcept { (void)text; }

void TSaDbBase::LogSql(const std::string& sql) {
  if (!MonitorActive()) return;
  SendToMonitor("-" + sql);
}

void TSaDbBase::LogSqlParams(TSaDsBase* dataset, SQLDA* input, const std::string& sql) {
  if (!MonitorActive()) return;
  if (dataset == nullptr || input == nullptr || input->sqld < 1) {
    SendToMonitor("+" + sql);
    return;
  }
  std::string text = "+";
  size_t from = 0;
  for (int k = 0;; ++k) {
    const size_t mark = sql.find('?', from);
    if (mark == std::string::npos || k >= input->sqld) {
      text.append(sql, from, std::string::npos);
      break;
    }
    text.append(sql, from, mark - from);
    text += dataset->InputValueLogText(k);
    from = mark + 1;
  }
  SendToMonitor(text);
}
