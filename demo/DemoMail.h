// The demo's mail server: the tests' SMTP sink on 127.0.0.1, and the mails
// it took as a few readable lines.
#pragma once

#include <string>
#include <vector>

#include "testing/SmtpSink.h"

// One entry per mail: its recipients and subject, then the first line of
// its body (quoted-printable decoded), indented.
std::string MailView(const std::vector<testing_gw::SmtpSinkSession>& sessions);
// The same with each mail's whole body, not indented.
std::string MailText(const std::vector<testing_gw::SmtpSinkSession>& sessions);

// Rewrites `mail_file` whole with `view` of the sink's sessions after
// every session, until `seconds` have passed since the call.
using TMailView = std::string (*)(const std::vector<testing_gw::SmtpSinkSession>& sessions);
void KeepMailFile(testing_gw::SmtpSink& sink, const std::string& mail_file, int seconds, TMailView view);
