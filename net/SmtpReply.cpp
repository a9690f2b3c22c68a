/*
 * Builds one server reply out of single lines and reads the extensions from a finished EHLO reply.
 * Lines go through Add until it returns true; the collected reply can then be handed to
 * ReadEhloExtensions, which takes the text of each line by way of Text.
 */
#include "net/SmtpReply.h"

#include <sstream>

#include "vcl/Assert.h"
#include "vcl/StrConv.h"

namespace net {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void Invalid(const std::string& detail) {
  throw ESmtpReplyError("Invalid reply from the server: " + detail);
}

}  // namespace

std::string SmtpReply::Text(size_t i) const {
  if (i >= lines.size() || lines[i].size() <= 4) return "";
  return lines[i].substr(4);
}

bool SmtpReplyReader::Add(std::string line) {
  vcl::Assert(!complete_, "SmtpReplyReader: the reply has ended");
  // The checks all run before a member changes, so a rejected line leaves the reader as it was.
  if (line.size() > kSmtpMaxReplyLineBytes)
    throw ESmtpReplyError("Reply line too long (more than " +
                          std::to_string(kSmtpMaxReplyLineBytes) + " bytes)");
  if (reply_.lines.size() == kSmtpMaxReplyLines)
    throw ESmtpReplyError("Reply too long (more than " + std::to_string(kSmtpMaxReplyLines) +
                          " lines)");
  if (bytes_ + line.size() > kSmtpMaxReplyBytes)
    throw ESmtpReplyError("Reply too long (more than " + std::to_string(kSmtpMaxReplyBytes) +
                          " bytes)");
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
      (line.size() > 3 && line[3] != '-' && line[3] != ' '))
    Invalid(line);
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (!reply_.lines.empty() && code != reply_.code)
    Invalid(line + " (the reply began with code " + std::to_string(reply_.code) + ")");
  complete_ = line.size() == 3 || line[3] == ' ';
  reply_.code = code;
  // The size is counted before the move below, which may leave the string empty.
  bytes_ += line.size();
  reply_.lines.push_back(std::move(line));
  return complete_;
}

SmtpExtensions ReadEhloExtensions(const SmtpReply& reply) {
  SmtpExtensions extensions;
  for (size_t i = 1; i < reply.lines.size(); ++i) {
    std::istringstream words(vcl::UpperCase(reply.Text(i)));
    std::string keyword;
    words >> keyword;
    if (keyword == "STARTTLS") extensions.starttls = true;
    if (keyword == "AUTH" || keyword.starts_with("AUTH=")) {
      // "AUTH=LOGIN" yields "LOGIN" here, while plain "AUTH" has nothing to cut off. A mechanism
      // listed in both forms is stored twice.
      if (keyword.size() > 5) extensions.auth_mechanisms.push_back(keyword.substr(5));
      for (std::string m; words >> m;) extensions.auth_mechanisms.push_back(m);
    }
  }
  return extensions;
}

}  // namespace net
