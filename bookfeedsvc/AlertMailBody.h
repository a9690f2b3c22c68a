// How the collected alert text travels in the alert mail: the body the
// message carries and the header the SMTP client adds for it. This is the
// later build's; the earlier build's (earlier/AlertMailBody.cpp) sends the
// text as the plain body, line by line, and adds no header.
#pragma once

#include <string>

namespace net {
class SmtpClient;
struct MailMessage;
}  // namespace net

// The text quoted-printable (every "=", control character and byte above
// "~" escaped, soft line breaks after at most 75 characters) as the body of
// `message`, and "Content-Transfer-Encoding: quoted-printable" added to the
// header of every mail `client` sends.
void SetAlertMailBody(net::SmtpClient& client, net::MailMessage& message, const std::string& text);
