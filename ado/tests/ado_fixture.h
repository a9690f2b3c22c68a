// A database file of the engine with one user and a connection string
// that logs in on it, for the tests of the ADO components.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ado/connection.h"
#include "ado/connection_string.h"
#include "platform/com/com_errors.h"
#include "testing/SaDatabase.h"
#include "testing/TempDir.h"

namespace ado {

inline std::string LoginFor(const std::string& file, const std::string& password = testing_gw::kSaPassword) {
  return BuildConnectionString({{"Data Source", file},
                                {"Location", "dbsrv"},
                                {"User ID", testing_gw::kSaUser},
                                {"Password", password},
                                {"Provider", "ASAProv.80"},
                                {"Persist Security Info", "True"}});
}

// The EOleException that `call` raises; fails the test when it raises
// none.
template <class Call>
plat::EOleException OleFailure(Call&& call) {
  try {
    call();
  } catch (const plat::EOleException& e) {
    return e;
  }
  ADD_FAILURE() << "no EOleException";
  return plat::EOleException("none", 0, "", "", 0);
}

class AdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = testing_gw::MakeSaDatabase(dir_, "dorvik.db");
    connection_.SetConnectionString(LoginFor(file_));
    connection_.Open();
  }

  testing_gw::TempDir dir_;
  std::string file_;
  Connection connection_;
};

}  // namespace ado
