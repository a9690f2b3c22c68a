// The text dump of an automation (COM dispatch) object: one line per
// property, found through the object's type information and read through
// its dispatch interface, descending into properties that are objects
// themselves. TDebugDump::StoreObject stores such a dump as a file.
//
// A line is the path of property names (each followed by ".") and the
// property's name, then its value:
//   " = " and the value as text       numbers, dates, currency, Booleans,
//                                     and texts (CR written as a blank,
//                                     LF left out)
//   " is EMPTY", " is NULL", " is ERROR", " is UNKNOWN",
//   " is ANY object ???", " is TOTALLY of UNKNOWN type"
//                                     the other kinds of value
//   " is RECURSIVE"                   an object not descended into: its
//                                     name occurs in the path already, or
//                                     the path is kMaxDumpDepth deep
//   " had non recoverable error"      reading or converting it failed
// A property named Password, Token, PAN, CSC or CardNumber (in any case)
// shows kDumpMask instead of a value that is not empty.
//
// Called on the thread that may call the object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_interfaces.h"
#include "vcl/StringList.h"

// Objects deeper than this many levels below the dumped one are not
// descended into.
inline constexpr int kMaxDumpDepth = 8;
// What a secret property shows.
inline constexpr char kDumpMask[] = "********";

// One property of the object's type information.
struct TDumpProperty {
  std::string Name;
  plat::MEMBERID MemberId;
};

// The properties of `object` in the order of its type information: its
// variables, then its getters without parameters, each member id once (a
// property with a getter and a setter appears once). Empty when the object
// has no type information. Raises EOleSysError when reading the type
// information fails; the descriptions taken are given back either way.
std::vector<TDumpProperty> CollectPropertyNames(plat::IDispatch* object);

// Appends the dump lines of `object` to `lines`, each prefixed with
// `prefix`; with `sort` the properties of each object in name order.
// Raises what CollectPropertyNames raises; a property that cannot be read
// gives its " had non recoverable error" line instead.
void DumpVariant(plat::IDispatch* object, const std::string& prefix, bool sort, vcl::TStringList& lines);

// Whether a property of this name is shown masked.
bool IsSecretPropertyName(std::string_view name);
