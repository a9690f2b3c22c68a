// The writer's archives must be RAR as other readers know it, not only as
// our own extraction reads it: unrar-free extracts them too.
#include "testing/RarWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/Process.h"
#include "testing/TempDir.h"

namespace testing_gw {
namespace {

constexpr char kUnrar[] = "/usr/bin/unrar-free";

TEST(RarWriterTest, UnrarFreeExtractsWhatItWrites) {
  ASSERT_TRUE(std::filesystem::exists(kUnrar)) << "unrar-free is missing (.ci/install-deps)";
  TempDir dir;
  const std::string big(70000, 'q');  // more than one read block
  WriteRarArchive(dir.File("a.rar"),
                  {RarFolder("dorvik"), RarFile("dorvik/websyncsvc", std::string("\x7f" "ELF\0\1", 6), 0755),
                   RarFile("dorvik/__m_live.xml", "<params/>\r\n"), RarFile("kesto/big", big),
                   RarFile("kesto/empty", "")});
  std::filesystem::create_directory(dir.File("out"));
  ProcessResult run = RunProcess({kUnrar, "-x", dir.File("a.rar"), dir.File("out") + "/"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("All OK"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir.File("out/dorvik/websyncsvc")), std::string("\x7f" "ELF\0\1", 6));
  EXPECT_EQ(ReadFile(dir.File("out/dorvik/__m_live.xml")), "<params/>\r\n");
  EXPECT_EQ(ReadFile(dir.File("out/kesto/big")), big);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("out/kesto/empty")));
}

}  // namespace
}  // namespace testing_gw
