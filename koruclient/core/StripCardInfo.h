// Masking of card data and secrets in texts that go to the client log.
#pragma once

#include <string>
#include <string_view>

namespace koruclient {

// `text` with card numbers, card security codes, passwords and tokens
// masked, in this order:
//   1-9  the nine patterns of the log (CardNumber, PAN, name/value card
//        number, CardNum, unit-separated card number, Password, CSC,
//        file-separated code, "Password=...;"); the Password and CSC
//        patterns also match across line breaks;
//   10   in <PAN>, <CardNumber> and <CardNum> elements that still show more
//        than eight digits, every digit after the sixth becomes "x";
//   11   the content of a <Token> element keeps only its last four
//        characters, the others become "x".
// When a pattern cannot be run the result is the failure text
// "*******Exception  StripCardInfo(Msg:string):string ." and the reason, so
// an unmasked text is never handed on. Time is linear in the text's length
// whatever it holds (answers come from outside).
std::string StripCardInfo(std::string_view text);

}  // namespace koruclient
