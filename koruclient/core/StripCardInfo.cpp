#include "koruclient/core/StripCardInfo.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace koruclient {

namespace {

// Where a step's matches can end, so that its search never runs past the
// last place a match could end: searching on after it, from every start
// position, would make hostile texts cost quadratic time.
enum class TMatchEnd {
  kAnywhere,        // bounded patterns: every attempt is short anyway
  kLastCloseTag,    // up to the last occurrence of fCloser in the text
  kLastSemicolonOfLine,  // per line ("." stops at LF), up to its last ";"
};

struct TMaskStep {
  const char* fPattern;
  const char* fReplacement;
  uint32_t fOptions;
  TMatchEnd fEnd;
  const char* fCloser;  // for kLastCloseTag
};

// Groups named with a digit are written unnamed: PCRE2 refuses such names,
// and only the groups' positions count.
constexpr std::array<TMaskStep, 9> kSteps = {{
    {R"((?P<a><CardNumber>[0-9]{6}?)(?P<b>[0-9]{8}))", "$1xxxxxxxx", 0, TMatchEnd::kAnywhere,
     nullptr},
    {R"((?P<a><PAN>[0-9]{6}?)(?P<b>[0-9]{8}))", "$1xxxxxxxx", 0, TMatchEnd::kAnywhere, nullptr},
    {R"((CardNumber</Name><Value1>[0-9]{6}?)([0-9]{1,8}))", "$1xxxxxxxx", 0,
     TMatchEnd::kAnywhere, nullptr},
    {R"((<CardNum>[0-9]{6}?)([0-9]{1,8}))", "$1xxxxxxxx", 0, TMatchEnd::kAnywhere, nullptr},
    {R"((\x1F[0-9]{6}?)([0-9]{8}))", "$1xxxxxxxx", 0, TMatchEnd::kAnywhere, nullptr},
    {R"((<Password>)(.{1,})(</Password>))", "$1xxxxxx$3", PCRE2_DOTALL, TMatchEnd::kLastCloseTag,
     "</Password>"},
    {R"((<CSC>)(.{1,})(</CSC>))", "$1xxx$3", PCRE2_DOTALL, TMatchEnd::kLastCloseTag, "</CSC>"},
    {R"((\x1c)([0-9]{3,4})(\x1f[0-9]{0,5}\x1f[0-9]{0,5}\x1c))", "$1xxx$3", 0,
     TMatchEnd::kAnywhere, nullptr},
    {R"((Password=?)(.{1,}?);)", "$1xxxxxxxx;", 0, TMatchEnd::kLastSemicolonOfLine, nullptr},
}};

constexpr char kFailureText[] = "*******Exception  StripCardInfo(Msg:string):string .";

// A backstop only: every step needs far fewer per start position.
constexpr uint32_t kMatchLimit = 10'000'000;

std::string Pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "PCRE2 error " + std::to_string(code);
  }
  return reinterpret_cast<const char*>(buffer);
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct ContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// The nine patterns, compiled once; compiled code may be matched from any
// thread.
class TMaskPatterns {
 public:
  TMaskPatterns() {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile(
        pcre2_compile_context_create(nullptr));
    if (!compile) throw std::bad_alloc();
    // "." stops at LF only, whatever PCRE2 was built with.
    pcre2_set_newline(compile.get(), PCRE2_NEWLINE_LF);
    for (size_t i = 0; i < kSteps.size(); ++i) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      fCodes[i].reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kSteps[i].fPattern),
                                    PCRE2_ZERO_TERMINATED, kSteps[i].fOptions, &error, &offset,
                                    compile.get()));
      if (!fCodes[i]) throw std::runtime_error(Pcre2Message(error));
    }
    fMatchContext.reset(pcre2_match_context_create(nullptr));
    if (!fMatchContext) throw std::bad_alloc();
    pcre2_set_match_limit(fMatchContext.get(), kMatchLimit);
  }

  // Replaces every match of step `index` in `subject`.
  std::string Substitute(size_t index, std::string_view subject) const {
    const auto* replacement = reinterpret_cast<PCRE2_SPTR>(kSteps[index].fReplacement);
    std::string out(subject.size() + subject.size() / 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      PCRE2_SIZE length = out.size();
      const int rc = pcre2_substitute(
          fCodes[index].get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
          PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr,
          fMatchContext.get(), replacement, PCRE2_ZERO_TERMINATED,
          reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
      if (rc >= 0) {
        out.resize(length);
        return out;
      }
      if (rc != PCRE2_ERROR_NOMEMORY) throw std::runtime_error(Pcre2Message(rc));
      out.resize(length);  // the length the result needs
    }
    throw std::runtime_error("masked text does not fit");
  }

 private:
  std::array<Code, kSteps.size()> fCodes;
  std::unique_ptr<pcre2_match_context, ContextDeleter> fMatchContext;
};

const TMaskPatterns& Patterns() {
  static const TMaskPatterns patterns;
  return patterns;
}

// Runs step `index` on the part of `text` up to `end` and keeps the rest.
std::string SubstituteBefore(size_t index, std::string_view text, size_t end) {
  std::string result = Patterns().Substitute(index, text.substr(0, end));
  result.append(text.substr(end));
  return result;
}

std::string RunStep(size_t index, std::string_view text) {
  const TMaskStep& step = kSteps[index];
  switch (step.fEnd) {
    case TMatchEnd::kAnywhere:
      return Patterns().Substitute(index, text);
    case TMatchEnd::kLastCloseTag: {
      const std::string_view closer = step.fCloser;
      const size_t last = text.rfind(closer);
      if (last == std::string_view::npos) return std::string(text);
      return SubstituteBefore(index, text, last + closer.size());
    }
    case TMatchEnd::kLastSemicolonOfLine: {
      std::string result;
      result.reserve(text.size());
      size_t start = 0;
      while (start <= text.size()) {
        size_t stop = text.find('\n', start);
        stop = stop == std::string_view::npos ? text.size() : stop + 1;
        const std::string_view line = text.substr(start, stop - start);
        const size_t semicolon = line.rfind(';');
        if (semicolon == std::string_view::npos || line.find("Password") == std::string_view::npos) {
          result.append(line);
        } else {
          result += SubstituteBefore(index, line, semicolon + 1);
        }
        if (stop == text.size()) break;
        start = stop;
      }
      return result;
    }
  }
  return std::string(text);
}

// Calls mask(content) for the content of every element `tag` (up to the
// next "<", or the end of the text).
template <typename Mask>
void ForEachElementContent(std::string& text, std::string_view tag, Mask mask) {
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
    const size_t begin = at + tag.size();
    size_t end = text.find('<', begin);
    if (end == std::string::npos) end = text.size();
    mask(&text[begin], end - begin);
    at = end;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void MaskLongCardNumbers(std::string& text) {
  for (std::string_view tag : {"<PAN>", "<CardNumber>", "<CardNum>"}) {
    ForEachElementContent(text, tag, [](char* content, size_t size) {
      size_t digits = 0;
      for (size_t i = 0; i < size; ++i) digits += IsDigit(content[i]) ? 1 : 0;
      if (digits <= 8) return;
      size_t seen = 0;
      for (size_t i = 0; i < size; ++i) {
        if (IsDigit(content[i]) && ++seen > 6) content[i] = 'x';
      }
    });
  }
}

void MaskTokens(std::string& text) {
  ForEachElementContent(text, "<Token>", [](char* content, size_t size) {
    for (size_t i = 0; i + 4 < size; ++i) content[i] = 'x';
  });
}

}  // namespace

std::string StripCardInfo(std::string_view text) {
  try {
    std::string masked(text);
    for (size_t i = 0; i < kSteps.size(); ++i) masked = RunStep(i, masked);
    MaskLongCardNumbers(masked);
    MaskTokens(masked);
    return masked;
  } catch (const std::exception& e) {
    return std::string(kFailureText) + e.what();
  }
}

}  // namespace koruclient
