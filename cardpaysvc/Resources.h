// The files of res/, compiled into the program byte for byte by
// cmake/GwEmbed.cmake: the resources the program looks up by name.
#pragma once

#include <cstddef>
#include <string_view>

struct TCardPayResource {
  std::string_view Name;   // the file's name
  std::string_view Bytes;  // its content
};

extern const TCardPayResource CardPayResources[];
extern const size_t CardPayResourcesCount;
