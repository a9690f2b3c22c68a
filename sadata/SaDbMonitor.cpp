// The core's reports to an outside SQL monitor.
#include "sadata/HWNDConnect.h"
#include "sadata/SaDbBase.h"
#include "sadata/SaDsBase.h"

void TSaDbBase::ActivateMonitor() noexcept { fMonitor->SetActive(true); }

bool TSaDbBase::MonitorActive() const { return fMonitor != nullptr && fMonitor->Active(); }

void TSaDbBase::SendToMonitor(const std::string& text) noexcept {
  // The terminating NUL travels with the text.
  fMonitor->Send(text.c_str(), static_cast<int32_t>(text.size() + 1));
}

namespace {

// A value the monitor cannot be shown is no reason to stop the statement.
std::string InputText(TSaDsBase* dataset, int index) {
  try {
    return dataset->InputValueLogText(index);
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace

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
    text += InputText(dataset, k);
    from = mark + 1;
  }
  SendToMonitor(text);
}
