// The demo web site: answers POST /sync.php as a site would (DemoSite.h)
// and shows what it holds at GET /; beside it, a mail server that keeps
// the mails it takes. Listens on 127.0.0.1 only.
//
//   demo_site PORT_FILE VIEW_FILE MAIL_FILE [SECONDS]
//
// Takes two free ports and writes their numbers to PORT_FILE (the site's,
// then the mail server's, one a line) once both listen; rewrites VIEW_FILE
// after every request and MAIL_FILE after every mail session; one line per
// request on standard output. Ends by itself after SECONDS (default 600),
// so a demo that died leaves nothing behind.
#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "demo/DemoFiles.h"
#include "demo/DemoMail.h"
#include "demo/DemoSite.h"
#include "testing/SmtpSink.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: demo_site PORT_FILE VIEW_FILE MAIL_FILE [SECONDS]\n";
    return 2;
  }
  const std::string port_file = argv[1];
  const std::string view_file = argv[2];
  const std::string mail_file = argv[3];
  const int seconds = argc == 5 ? std::atoi(argv[4]) : 600;

  TDemoSite site;
  httplib::Server server;
  std::mutex view_mutex;
  server.Post("/sync.php", [&](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data()) {
      res.status = 400;
      res.set_content("expected a multipart form\r\n", "text/plain");
      return;
    }
    std::map<std::string, std::string> fields;
    std::string sections;
    for (const auto& [name, part] : req.files) {
      if (name == "sections") {
        sections = part.content;
      } else {
        fields[name] = part.content;
      }
    }
    std::string summary;
    res.set_content(site.Answer(fields, sections, summary), "text/plain");
    std::cout << "site: POST /sync.php " << summary << std::endl;
    // The server answers on several threads; one view file is written at a time.
    std::lock_guard<std::mutex> lock(view_mutex);
    WriteWhole(view_file, site.View());
  });
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(site.View(), "text/plain");
  });

  testing_gw::SmtpSink mail;
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0 || !WriteWhole(view_file, site.View()) || !WriteWhole(mail_file, "") ||
      !WriteWhole(port_file, std::to_string(port) + "\n" + mail.PortText() + "\n")) {
    std::cerr << "demo_site: cannot listen on 127.0.0.1 or write " << port_file << "\n";
    return 1;
  }
  // Writes the mails down as sessions end, until the deadline.
  std::thread watch([&] {
    KeepMailFile(mail, mail_file, seconds, MailView);
    server.stop();
  });
  server.listen_after_bind();
  watch.join();
  return 0;
}
