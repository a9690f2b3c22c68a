// The card payment demo's peers: a card processor that answers the
// transaction service's Authorise (DemoCardProcessor.h) at
// /transactions/soap/transaction.asmx, and a mail server that keeps the
// mails it takes. Listens on 127.0.0.1 only.
//
//   cardpay_processor PORT_FILE CALLS_FILE MAIL_FILE [SECONDS]
//
// Takes two free ports and writes their numbers to PORT_FILE (the
// processor's, then the mail server's, one a line) once both listen;
// appends one line per call to CALLS_FILE (card numbers masked) and
// rewrites MAIL_FILE (every mail, its body decoded) after every mail
// session. Ends by itself after SECONDS (default 600), so a demo that died
// leaves nothing behind.
#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "demo/DemoCardProcessor.h"
#include "demo/DemoFiles.h"
#include "demo/DemoMail.h"
#include "platform/files.h"
#include "testing/SmtpSink.h"
#include "vcl/Mutex.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: cardpay_processor PORT_FILE CALLS_FILE MAIL_FILE [SECONDS]\n";
    return 2;
  }
  const std::string port_file = argv[1];
  const std::string calls_file = argv[2];
  const std::string mail_file = argv[3];
  const int seconds = argc == 5 ? std::atoi(argv[4]) : 600;

  TDemoCardProcessor processor;
  httplib::Server server;
  vcl::Mutex calls_mutex;
  server.Post("/transactions/soap/transaction.asmx", [&](const httplib::Request& req, httplib::Response& res) {
    int status = 500;
    std::string summary;
    const std::string answer = processor.Answer(req.body, status, summary);
    res.status = status;
    res.set_content(answer, "text/xml; charset=utf-8");
    vcl::MutexLock lock(calls_mutex);
    plat::WriteAll(plat::OpenAppendFile(calls_file, 0644, false), "processor: " + summary + "\n");
  });

  testing_gw::SmtpSink mail;
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0 || !WriteWhole(calls_file, "") || !WriteWhole(mail_file, "") ||
      !WriteWhole(port_file, std::to_string(port) + "\n" + mail.PortText() + "\n")) {
    std::cerr << "cardpay_processor: cannot listen on 127.0.0.1 or write " << port_file << "\n";
    return 1;
  }
  std::thread watch([&] {
    KeepMailFile(mail, mail_file, seconds, MailText);
    server.stop();
  });
  server.listen_after_bind();
  watch.join();
  return 0;
}
