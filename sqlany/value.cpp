#include "sqlany/value.h"

#include <cstdio>

namespace sqlany {

std::string Value::AsText() const {
  switch (kind) {
    case Kind::kNull:
      return std::string();
    case Kind::kInteger:
      return std::to_string(integer);
    case Kind::kReal: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", real);
      return buf;
    }
    case Kind::kText:
    case Kind::kBlob:
      return bytes;
  }
  return std::string();
}

}  // namespace sqlany
