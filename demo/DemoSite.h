// The demo web site's synchronisation script: what a site does with the
// POSTs of websyncsvc, kept in memory.
//
// action "upload": takes the sections "accounts" (account_id, name, email;
// written plain) and "jobs" (job_id, account_id, pickup, dropoff,
// pickup_time, pax; base64) and answers the sections "status" (result "ok"), "job_refs" (job_id,
// web_ref: the site's reference of each job), "emails" (msg_type,
// account_id, email: who gets the user mails), "messages" (mask, msg: one
// user message per job, for the database's sync_log_data) and "vars"
// (name, value: site_time, jobs_received).
// action "bookings": answers "status" and "bookings" (web_ref, account_id,
// pickup, dropoff, pickup_time, pax): the jobs booked on the site that
// were not handed over yet; each is handed over once.
// Any other action: "status" with a result naming it.
//
// Answers are section text with base64 values. Any thread; one lock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lib/SectionText.h"
#include "vcl/Mutex.h"

class TDemoSite {
 public:
  // Starts with two jobs booked on the site by the demo accounts 1 and 2.
  TDemoSite();

  // The answer to one POST: its form fields (name to value) and the text
  // of its "sections" file part. `summary` gets one line for the site's
  // log.
  std::string Answer(const std::map<std::string, std::string>& fields,
                     const std::string& sections, std::string& summary);
  // What the site holds, as a few aligned text lines.
  std::string View() const;

 private:
  struct TJob {
    std::string AccountId, Pickup, Dropoff, PickupTime, Pax, WebRef;
  };
  struct TBooking {
    TSectionRow Row;  // as sent in "bookings"
    bool HandedOver = false;
  };
  std::string Upload(const std::string& sections, std::string& summary) REQUIRES(lock_);
  std::string Bookings(std::string& summary) REQUIRES(lock_);

  mutable vcl::Mutex lock_;
  int requests_ GUARDED_BY(lock_) = 0;
  int next_ref_ GUARDED_BY(lock_) = 70001;
  std::map<std::string, std::vector<std::string>> accounts_ GUARDED_BY(lock_);  // id: name, email
  std::map<std::string, TJob> jobs_ GUARDED_BY(lock_);  // by Dorvik job id
  std::vector<TBooking> bookings_ GUARDED_BY(lock_);
};
