// The templates the program carries, compiled in byte for byte from the
// files of bookfeedsvc/res/ (each named by its file): the partner requests
// and the SQL of the close-booking step.
#pragma once

#include <cstddef>
#include <string_view>

struct TKestoResource {
  std::string_view Name;
  std::string_view Bytes;
};

extern const TKestoResource KestoResources[];
extern const size_t KestoResourcesCount;
