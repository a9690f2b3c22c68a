// Server replies (RFC 5321, 4.2), read line by line without a connection,
// so that the client and the fuzz target share one reader. A reply is one
// or more lines "CODE-text" ended by a line "CODE text" or a bare "CODE";
// every line of a reply carries the same three-digit code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vcl/Exception.h"

namespace net {

// Bounds of one reply, far above what servers send (the RFC allows 512
// bytes a line; EHLO replies have a few dozen lines) and low enough that a
// hostile server cannot keep the client busy or fill the log.
constexpr size_t kSmtpMaxReplyLineBytes = 4096;  // without the line end
constexpr size_t kSmtpMaxReplyLines = 100;
constexpr size_t kSmtpMaxReplyBytes = 64 * 1024;  // all lines, without line ends

// A reply that breaks the rules or the bounds. what() is a text for the
// operator; for a malformed line it quotes the line (at most
// kSmtpMaxReplyLineBytes), which the caller masks before showing it.
VCL_DECLARE_EXCEPTION(ESmtpReplyError, vcl::Exception);

struct SmtpReply {
  int code = 0;
  std::vector<std::string> lines;  // as received, without line ends

  // The text of line `i` after the code and its separator; "" for a bare
  // code or a line that is not there.
  std::string Text(size_t i) const;
};

// Collects the lines of one reply; use a new reader for the next reply.
class SmtpReplyReader {
 public:
  // Takes the next line; true when it ends the reply. Throws
  // ESmtpReplyError, without taking the line, when the reply would exceed
  // kSmtpMaxReplyLines or kSmtpMaxReplyBytes, when the line is longer than
  // kSmtpMaxReplyLineBytes, shorter than three characters, does not start
  // with three digits, has a fourth character other than "-" or " ", or
  // carries another code than the reply's first line. No line may follow
  // the one that ended the reply (EAssertionFailed).
  bool Add(std::string line);

  // The lines taken so far; `code` is that of the first line.
  const SmtpReply& reply() const { return reply_; }

 private:
  SmtpReply reply_;
  size_t bytes_ = 0;
  bool complete_ = false;
};

// What the lines after the first of an EHLO reply announce.
struct SmtpExtensions {
  bool starttls = false;
  // The mechanism names of "AUTH" (or "AUTH=") lines, upper case.
  std::vector<std::string> auth_mechanisms;
};
SmtpExtensions ReadEhloExtensions(const SmtpReply& reply);

}  // namespace net
