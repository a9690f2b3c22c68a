// The engine whose control pipe name another server holds already: it runs
// on without a pipe and says which pipe, in the log and the error report.
#include "websyncsvc/tests/SyncEngineFixture.h"

#include "platform/named_pipe.h"

namespace {

using sync_test::SyncEngineTest;

TEST_F(SyncEngineTest, APipeNameInUseIsAnErrorNamingThePipeAndTheEngineRunsWithoutIt) {
  TPipeServer holder(".", true, sync_test::kPipeName);
  StartEngine();
  const std::string error = "ERROR: Control pipe \"" + std::string(sync_test::kPipeName) +
                            "\" (socket \"" +
                            plat::PipeSocketPath(PipePath(".", sync_test::kPipeName)) +
                            "\") not created: Requested PIPE exists already. The service runs "
                            "without it.";
  ASSERT_TRUE(WaitLogged(error)) << log_.text();
  EXPECT_TRUE(Logged(
      "Failed to create control pipe Exception \"Exception\" (Requested PIPE exists already.)"));
  EXPECT_NE(messages_.ErrorReport().find(error), std::string::npos) << messages_.ErrorReport();
  // The pipe's requests reach the other server, which has no handler.
  EXPECT_EQ(Pipe("status"), "Not implemented");
  // The engine itself goes on: its scheduled first run comes.
  EXPECT_TRUE(AdvanceUntilLogged("Synchronization finished Success"));
}

}  // namespace
