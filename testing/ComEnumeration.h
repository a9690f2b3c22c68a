// The walk a COM collection that is its own IEnumVARIANT must pass, for
// the tests of every such collection.
#pragma once

#include <functional>
#include <string>

#include "platform/com/com_interfaces.h"

namespace testing_gw {

// `walk` enumerates three items named "a", "b" and "c", from the start.
// Checks Next in twos (S_OK, then S_FALSE with one, then with none),
// Reset, a Clone that is the same object and shares the position, Skip to
// the end exactly (S_OK) and beyond it (S_FALSE, position at the end), and
// that `restart` (the collection's enumerator property, read again) starts
// from "a". `take_name` gives the name of the item a fetched VT_DISPATCH
// variant holds and clears the variant.
void ExpectSharedEnumerationOfThree(plat::IEnumVARIANT* walk,
                                    const std::function<std::string(plat::VARIANT*)>& take_name,
                                    const std::function<void()>& restart);

}  // namespace testing_gw
