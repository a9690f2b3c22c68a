// What the earlier build's tests start from: the fixtures of the later
// build's tests, with the earlier build's kesto_booking in the database,
// no job mapping beside the program, and the earlier program under the
// service manager.
#pragma once

#include <string>
#include <vector>

#include "bookfeedsvc/tests/BookfeedServiceFixture.h"

namespace bookfeed_test {

inline const std::string kEarlierTables = std::string(BOOKFEEDSVC_SOURCE_DIR) + "/earlier/kesto_tables.example.sql";

// The later example's tables, its kesto_booking replaced by the earlier
// build's: the passenger and via tables stay, to show they stay empty.
inline std::vector<std::string> EarlierTables() {
  return {SqlFile(kExampleTables), "drop table kesto_booking", SqlFile(kEarlierTables)};
}

// A job with every element of the fixed mapping: no PickupID, so its
// column is null. `changes` replace or add elements.
inline testing_gw::KestoJob EarlierJob(const std::string& id, const std::string& action,
                                       const testing_gw::KestoJob::Elements& changes = {}) {
  testing_gw::KestoJob job;
  job.fields = {{"JobID", id},           {"Action", action},         {"Passenger", "Ann O'Neil"},
                {"Mobile", "07700 900123"}, {"Notes", " Ring twice "}, {"Service", "Exec"},
                {"PickupAdd1", "1 High St"}, {"PickupAdd2", ""},      {"PickupTown", "Leeds"},
                {"PickupCounty", "West Yorkshire"}, {"PickupPostCode", "LS1 1AA"}, {"DropOffAdd1", "Airport"},
                {"DropOffAdd2", "Terminal 2"}, {"DropOffTown", "Manchester"}, {"DropOffCounty", ""},
                {"DropOffPostCode", "M90 1QX"}, {"Company", "Acme"},  {"Site", "HQ"},
                {"Booker", "Bob"},       {"BookerContact", "0113 4960"}, {"TravelID", "TR-9"},
                {"TravelNotes", ""},     {"ChangeNotes", ""},        {"AllDayBooking", "N"},
                {"WaitAndReturn", "Y"},  {"Seats", "0"},             {"ReturnJob", " 0 "},
                {"PaymentType", "2"},    {"PickupID", ""},           {"DropOffID", "7"},
                {"OriginalQuote", "40.5"}, {"PickupDate", "31/01/2005"}, {"PickupTime", "14:30"},
                {"LastChanged", "30/01/2005 18:00:00"}};
  return Changed(job, changes);
}

class EarlierKestoTest : public KestoTest {
 protected:
  EarlierKestoTest() {
    mapping_.clear();
    tables_ = EarlierTables();
  }
};

class EarlierServiceTest : public BookfeedServiceTest {
 protected:
  EarlierServiceTest() {
    mapping_.clear();
    tables_ = EarlierTables();
    build_ = "earlier/bookfeedsvc";
  }
};

}  // namespace bookfeed_test
