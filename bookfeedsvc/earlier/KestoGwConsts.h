// The job mapping of the earlier build, fixed in the program. Each name is
// the partner's element inside JobDetail and, unless JobColumnRenames maps
// it to another column, the column of dorvik.kesto_booking that receives
// its value. The pickup date and time (into PickupDateTime) and
// LastChanged are handled apart (earlier/JobMapping.cpp).
#pragma once

#include <string_view>
#include <utility>

// Quoted text, untrimmed.
inline constexpr const char* JobStringFields[] = {
    "Action",         "Passenger",   "Mobile",        "Notes",           "Service",        "PickupAdd1",
    "PickupAdd2",     "PickupTown",  "PickupCounty",  "PickupPostCode",  "DropOffAdd1",    "DropOffAdd2",
    "DropOffTown",    "DropOffCounty", "DropOffPostCode", "Company",     "Site",           "Booker",
    "BookerContact",  "TravelID",    "TravelNotes",   "ChangeNotes",     "AllDayBooking",  "WaitAndReturn"};

// Decimal integers; empty is 0.
inline constexpr const char* JobIntegerFields[] = {"JobID", "Seats", "ReturnJob", "PaymentType", "PickupID",
                                                   "DropOffID"};

// Floating values, read with the process's decimal separator; empty is 0.
inline constexpr const char* JobFloatFields[] = {"OriginalQuote"};

// The columns of the elements whose column bears another name.
inline constexpr std::pair<std::string_view, std::string_view> JobColumnRenames[] = {
    {"PickupID", "kesto_address_id_from"}, {"DropOffID", "kesto_address_id_to"}};

// Elements whose 0 or empty value is written as null.
inline constexpr std::string_view JobNullableFields[] = {"PickupID", "DropOffID"};
