#include "bookfeedsvc/AlertMailBody.h"

#include <vector>

#include "net/QuotedPrintable.h"
#include "net/SmtpClient.h"

namespace {

// The header event of the SMTP client: every mail says how its body is
// encoded.
class TQuotedPrintableHeader {
 public:
  static void SmtpProcessHeader(std::vector<std::string>& lines) {
    lines.push_back("Content-Transfer-Encoding: quoted-printable");
  }
};

}  // namespace

void SetAlertMailBody(net::SmtpClient& client, net::MailMessage& message, const std::string& text) {
  client.SetOnProcessHeader(TQuotedPrintableHeader::SmtpProcessHeader);
  message.body = net::QuotedPrintableEncode(text);
}
