/*
 * Checks that a service handle wrapper gives up its handle when moved from, reset or closed, and
 * that Reset leaves the last error as it was.
 */
#include "platform/unique_service_handle.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "testing/TempDir.h"

namespace plat {
namespace {

TEST(UniqueServiceHandleTest, ClosesOnceAndKeepsTheLastError) {
  testing_gw::TempDir dir;
  testing_gw::ScopedEnv root("GW_SCM_ROOT", dir.File("scm"));
  SC_HANDLE raw = OpenSCManager("", SC_MANAGER_CONNECT);
  ASSERT_NE(raw, nullptr);
  {
    UniqueServiceHandle first(raw);
    UniqueServiceHandle second(std::move(first));
    EXPECT_FALSE(first.valid());
    // Set after the move and just before Reset, so any change to it would come from the closing.
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    second.Reset();  // closes, leaving the error of the failed call
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(second.Close());  // nothing held
  }
  UniqueServiceHandle manager(OpenSCManager("", SC_MANAGER_CONNECT));
  EXPECT_TRUE(manager.Close());
  EXPECT_FALSE(manager.valid());
}

}  // namespace
}  // namespace plat
