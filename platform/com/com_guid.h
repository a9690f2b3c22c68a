// GUIDs as text, and new GUIDs.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com_types.h"

namespace plat {

// The registry form of a GUID: 32 upper-case hexadecimal digits in groups of
// 8, 4, 4, 4 and 12 separated by "-", in braces:
// "{2B2D8361-F53A-4F05-BF61-0723C48A3F8A}".
std::string GuidToString(const GUID& guid);

// Reads the registry form (hexadecimal digits of either case) into *guid:
// exactly 38 characters, braces and dashes in place, nothing around them.
// CO_E_CLASSSTRING for anything else, *guid then all zeros. Unlike the Win32
// call it never takes a ProgID: those go through CLSIDFromProgID
// (platform/com/com_create.h), so a text that merely names a class is never
// taken for a GUID.
HRESULT CLSIDFromString(std::string_view text, CLSID* guid);

// A new random GUID (version 4, RFC 4122 variant) from the system's
// cryptographic random source. E_POINTER for a null `guid`; when the source
// fails, the Win32 number of its errno as an HRESULT.
HRESULT CoCreateGuid(GUID* guid);

}  // namespace plat
