// The writer's archives must be RAR as other readers know it, not only as
// our own extraction reads it: unrar-free extracts them too.
#include "testing/RarWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/Process.h"
#include "testing/TempDir.h"
#include "testing/ToolUsage.h"

namespace testing_gw {
namespace {

constexpr char kUnrar[] = "/usr/bin/unrar-free";

TEST(RarWriterTest, UnrarFreeExtractsWhatItWrites) {
  // A missing extractor fails the test rather than skipping it.
  ASSERT_TRUE(std::filesystem::exists(kUnrar)) << "unrar-free is missing (.ci/install-deps)";
  TempDir dir;
  const std::string big(70000, 'q');  // more than one read block
  // The split literal keeps the E out of the hex escape, and the explicit length 6 keeps the bytes
  // from the NUL on. No folder entry is given for kesto, so its files must extract without one.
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
  // An empty file must come out as a file, not be left out.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("out/kesto/empty")));
}

TEST(RarPackTest, PacksATreeThatUnrarFreeGivesBack) {
  const std::string rarpack = GW_BIN_DIR "/rarpack";
  ExpectHelp(rarpack);
  TempDir dir;
  std::filesystem::create_directories(dir.File("tree/dorvik/empty"));
  WriteFile(dir.File("tree/dorvik/websyncsvc"), "program");
  WriteFile(dir.File("tree/kesto.txt"), "kesto");
  ProcessResult packed = RunProcess({rarpack, dir.File("a.rar"), dir.File("tree")});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  // The four are dorvik, dorvik/empty, dorvik/websyncsvc and kesto.txt; the root folder tree is
  // not counted.
  EXPECT_EQ(packed.out, dir.File("a.rar") + ": 4 entries\n");
  std::filesystem::create_directory(dir.File("out"));
  ProcessResult run = RunProcess({kUnrar, "-x", dir.File("a.rar"), dir.File("out") + "/"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(dir.File("out/dorvik/websyncsvc")), "program");
  EXPECT_EQ(ReadFile(dir.File("out/kesto.txt")), "kesto");
  // With no file inside it, this folder can only come back if it was packed as an entry of its
  // own.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("out/dorvik/empty")));

  // The link is added after the first pack, and its target is a folder, so a packer that followed
  // links would accept it. The expected exit code 1 sets this refusal apart from a usage error,
  // which is 2.
  std::filesystem::create_symlink("/etc", dir.File("tree/link"));
  ProcessResult refused = RunProcess({rarpack, dir.File("b.rar"), dir.File("tree")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("tree/link: neither a file nor a folder"), std::string::npos)
      << refused.err;
  // The empty problem means the usage must start at the very first byte of standard error.
  ExpectUsageError(rarpack, RunProcess({rarpack, dir.File("c.rar")}), "");
}

}  // namespace
}  // namespace testing_gw
