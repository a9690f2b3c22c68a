// A recording fake of the client library. While a FakeClient exists it is
// the bridge's client library: every call is written to calls() as one line
// ("entry arguments..."), and the answers come from the scripted fields.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sabridge/client_api.h"
#include "sqlany/sqlca.h"

namespace sabridge_test {

struct FakeColumn {
  int16_t type;
  int16_t length;
  std::string name;
};

class FakeClient {
 public:
  FakeClient();   // installs itself as the bridge's client library
  ~FakeClient();  // uninstalls; frees descriptors the bridge leaked
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  // The next call of `entry` leaves `code` as its SQL code (one-shot; queued).
  void Answer(const std::string& entry, int code) { codes_[entry].push_back(code); }

  // Calls recorded since the last Take(), then forgets them.
  std::vector<std::string> Take();
  // Only the recorded lines starting with `prefix`.
  std::vector<std::string> Matching(const std::string& prefix) const;

  // Fires a registered event stub with the connection's SQLCA.
  int Fire(SQLCA* sqlca, int event);

  // Scripted answers.
  unsigned db_init_result = 1;
  int cancel_result = 1;
  bool fill_returns_null = false;
  bool alloc_returns_null = false;
  std::string blank_padding = "Y";
  std::vector<FakeColumn> columns;        // what a describe reports
  std::optional<std::string> long_value;  // for dbpp_get_data; nullopt: NULL
  bool empty_pieces = false;              // get_data: nothing, more announced
  std::string identity = "42";
  std::string message_text = "server says hi";  // for event 7
  // The next call of this entry throws std::runtime_error("fake failure in
  // <entry>") after recording itself (one-shot).
  std::string throw_from;

  // Observations.
  int live_descriptors() const { return static_cast<int>(descriptors_.size()); }
  const std::string& assembled() const { return assembled_; }  // sa_set result
  SQLANY_CALLBACK registered(int event) const { return stubs_[event]; }

  // For the entry functions.
  static FakeClient* current;
  void Record(std::string line) { calls_.push_back(std::move(line)); }
  void Finish(const std::string& entry, SQLCA* sqlca);
  std::string ErrorText() const;
  SQLDA* Alloc(unsigned n);
  void Free(SQLDA* da);
  void Fill(SQLDA* da);
  void Describe(SQLDA* da);
  void GetData(SQLCA* sqlca, int32_t offset, SQLDA* da);
  void Fetch(SQLDA* da);
  void TakePiece(const SQLDA* input);
  void Execute(const std::string& sql);
  void Register(int index, SQLANY_CALLBACK cb) { stubs_[index] = cb; }
  short NextStatement() { return ++next_statement_; }

 private:
  sabridge::ClientApi api_;
  std::vector<std::string> calls_;
  std::map<std::string, std::deque<int>> codes_;
  int last_code_ = 0;
  short next_statement_ = 0;
  std::set<SQLDA*> descriptors_;
  std::map<SQLDA*, std::vector<void*>> storage_;
  SQLANY_CALLBACK stubs_[SQLANY_EVENT_COUNT] = {};
  std::string piece_;
  std::string assembled_;
};

}  // namespace sabridge_test
