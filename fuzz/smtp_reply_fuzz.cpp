// SMTP replies: a stream of lines from a server goes through the reply
// reader as the client feeds it. Whatever the lines, the reader either
// ends a reply that keeps the bounds and the rules, or refuses with
// ESmtpReplyError; an EHLO reading of any complete reply never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/SmtpReply.h"

namespace {

void Check(const net::SmtpReply& reply) {
  if (reply.lines.empty() || reply.lines.size() > net::kSmtpMaxReplyLines) std::abort();
  if (reply.code < 0 || reply.code > 999) std::abort();
  size_t bytes = 0;
  for (size_t i = 0; i < reply.lines.size(); ++i) {
    const std::string& line = reply.lines[i];
    if (line.size() < 3 || line.size() > net::kSmtpMaxReplyLineBytes) std::abort();
    if (std::stoi(line.substr(0, 3)) != reply.code) std::abort();
    const bool last = i + 1 == reply.lines.size();
    if (last != (line.size() == 3 || line[3] == ' ')) std::abort();
    bytes += line.size();
  }
  if (bytes > net::kSmtpMaxReplyBytes) std::abort();
  const net::SmtpExtensions extensions = net::ReadEhloExtensions(reply);
  for (const std::string& mechanism : extensions.auth_mechanisms) {
    if (mechanism.empty()) std::abort();
    for (char c : mechanism)
      if (c >= 'a' && c <= 'z') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  net::SmtpReplyReader reader;
  while (!stream.empty()) {
    // Lines as the socket reader returns them: up to LF, one CR dropped.
    const size_t eol = stream.find('\n');
    std::string line(stream.substr(0, eol));
    stream.remove_prefix(eol == std::string_view::npos ? stream.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      if (reader.Add(line)) {
        Check(reader.reply());
        reader = net::SmtpReplyReader();
      }
    } catch (const net::ESmtpReplyError&) {
      reader = net::SmtpReplyReader();  // the client closes; start afresh
    }
  }
  return 0;
}
