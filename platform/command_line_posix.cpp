#include "platform/command_line.h"

namespace plat {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
}

// The program name: no backslash escapes, quotes only toggle quoting.
std::string ParseProgram(const std::string& s, size_t& i) {
  std::string arg;
  bool quoted = false;
  for (; i < s.size() && (quoted || !IsBlank(s[i])); ++i) {
    if (s[i] == '"')
      quoted = !quoted;
    else
      arg += s[i];
  }
  return arg;
}

std::string ParseArgument(const std::string& s, size_t& i) {
  std::string arg;
  bool quoted = false;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\') {
      size_t run = 0;
      while (i < s.size() && s[i] == '\\') {
        ++run;
        ++i;
      }
      if (i < s.size() && s[i] == '"') {
        arg.append(run / 2, '\\');
        if (run % 2 == 1) {
          arg += '"';
          ++i;
        }
        // With an even run the quote is left for the next pass to handle.
      } else {
        arg.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        arg += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    if (!quoted && IsBlank(c)) break;
    arg += c;
    ++i;
  }
  return arg;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  size_t i = 0;
  SkipBlanks(command_line, i);
  if (i == command_line.size()) return args;
  args.push_back(ParseProgram(command_line, i));
  for (;;) {
    SkipBlanks(command_line, i);
    if (i == command_line.size()) break;
    args.push_back(ParseArgument(command_line, i));
  }
  return args;
}

std::string QuoteCommandLineArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Backslashes before the closing quote are doubled too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace plat
