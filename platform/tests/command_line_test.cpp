/*
 * Checks how a command line is cut into arguments and that quoting an argument undoes that cut. A
 * table pairs raw lines with the arguments expected from them. The second test sends quoted
 * arguments back through the splitter, so the two functions must agree on blanks, quotes and
 * backslashes.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> args;
};

TEST(CommandLine, SplitsByWindowsRules) {
  // Backslashes are special only in a run that ends at a quote, so a\\b keeps both of its own. A
  // pair of quotes with nothing between them still makes an argument, whereas blanks alone make
  // none.
  const SplitCase cases[] = {
      {R"("/opt/gw/bin/websyncsvc" /etc/gw/websync.ini)",
       {"/opt/gw/bin/websyncsvc", "/etc/gw/websync.ini"}},
      {R"("C:\Program Files\gw\svc.exe" -c "my config.ini")",
       {R"(C:\Program Files\gw\svc.exe)", "-c", "my config.ini"}},
      // The program keeps a trailing backslash before its closing quote.
      {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
      {"  prog\t a   b  ", {"prog", "a", "b"}},
      {"", {}},
      {" \t ", {}},
      {R"(prog a\\b c\d)", {"prog", R"(a\\b)", R"(c\d)"}},
      {R"(prog a\"b)", {"prog", R"(a"b)"}},            // odd run: literal quote
      {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},         // 3 backslashes: one left plus quote
      {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},     // even run: quote closes
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      {R"(prog "a""b c" d)", {"prog", R"(a"b c)", "d"}},  // "" inside quotes
      {R"(prog "" x)", {"prog", "", "x"}},
      {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
  };
  for (const SplitCase& c : cases)
    EXPECT_EQ(plat::SplitCommandLine(c.line), c.args) << "line: " << c.line;
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const std::string args[] = {"/etc/gw/cfg.xml", "/my configs/cfg.xml", "tab\there",
                              R"(say "hi")", R"(C:\dir\)", R"(C:\dir with blank\)",
                              R"(a\"b)", ""};
  for (const std::string& arg : args) {
    const std::string quoted = plat::QuoteCommandLineArgument(arg);
    // The program name goes in front because the first word follows its own rule, by which a
    // backslash does not escape a quote.
    EXPECT_EQ(plat::SplitCommandLine("prog " + quoted),
              (std::vector<std::string>{"prog", arg}))
        << quoted;
  }
  // Quotes are added only where they are needed: a plain path stays as it is, and a path with a
  // blank gets them.
  EXPECT_EQ(plat::QuoteCommandLineArgument("/etc/gw/cfg.xml"), "/etc/gw/cfg.xml");
  EXPECT_EQ(plat::QuoteCommandLineArgument("/my configs/cfg.xml"), "\"/my configs/cfg.xml\"");
}

}  // namespace
