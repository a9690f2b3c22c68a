// The date parser of the job mapping's "DateTimeCustom" fields: a format of
// tokens (DD, MM, MMM, YY, YYYY, HH, NN, SS, ZZZ, AMPM, ...) read against
// the value from the front, each token taking a fixed number of characters.
#pragma once

#include <string_view>

#include "vcl/DateTime.h"

// Reads `value` by `format`, both without regard to case. The walk goes
// through the format up to its next to last character (a token that starts
// there may take in the last one):
// - a character other than a letter skips one character of the value,
//   unless at most one is left;
// - a letter starts the longest token of DD DDD DDDD MM MMM MMMM YY YYY YYYY
//   HH NN SS ZZ ZZZ AP AM AMP AMPM that the format spells from there; once
//   the value is used up the walk ends and the parts not read stay at their
//   start (year 1, month 1, day 1, 00:00:00.000). Each token takes from the
//   front of the value:
//     DD MM HH NN SS  2 characters, trimmed, as a number (0 when none)
//     ZZ ZZZ          3 characters, trimmed, as milliseconds
//     YY              2 characters: below 50 this century, else the last
//     YYYY            4 characters as the year
//     DDD             3 characters, skipped; DDDD the weekday's name
//     MMM MMMM        a month's first three letters, or its whole name
//     AP              1 character, "A" for the morning, else the afternoon
//     AM AMP AMPM     2 characters, "AM" for the morning, else the afternoon
//     a letter that begins no token takes nothing
// In the afternoon hours 1 to 11 become 13 to 23; in the morning 12 becomes
// 0. Raises EConvertError naming the value and the format when the value is
// empty or its parts form no valid date and time (30 February, hour 24).
vcl::TDateTime DecodeCustomDateTime(std::string_view format, std::string_view value);
