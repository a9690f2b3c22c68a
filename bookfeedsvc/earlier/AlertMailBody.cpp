// The earlier build's alert mail: the collected text is the plain body,
// line by line, with no transfer encoding named.
#include "bookfeedsvc/AlertMailBody.h"

#include "net/SmtpClient.h"

void SetAlertMailBody(net::SmtpClient& client, net::MailMessage& message, const std::string& text) {
  message.body = text;
}
