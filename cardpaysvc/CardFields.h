// The card fields of a payment row. Dorvik stores the card number, expiry
// date and card security code scrambled with the card key (the option
// db/cckey); these routines restore them and check what came out.
#pragma once

#include <string>

// Byte i of the result is (256 - (value byte i + key byte j)) mod 256,
// with j running through the key from its first byte and starting over
// after its last; bytes are unsigned. The routine is its own inverse with
// the same key. An empty key or value gives the value unchanged.
std::string UnscrambleCardField(const std::string& key, const std::string& value);

// Whether a restored card field looks like one: empty, or digits with
// blanks, "-" or "/" between them. A field restored with the wrong key
// almost never does.
bool LooksLikeCardDigits(const std::string& field);

// The merchant's transaction reference with "0" put in front of it up to
// six characters; a longer one stays as it is.
std::string PadTransactionRef(std::string ref);
