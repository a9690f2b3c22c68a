// Describing statements and cursors into descriptors the bridge allocates.
#include "sabridge/describe.h"

#include "sabridge/connection.h"
#include "sabridge/export_guard.h"

namespace sabridge {
namespace {

// Results of up to 10 columns need a single describe; wider ones take a second pass in
// sa_describe.
constexpr unsigned kFirstAllocation = 10;
constexpr int16_t kDateTimeLength = 14;
constexpr int16_t kLongDirectLength = 32764;

// Describes into da; false on a failed describe.
bool DescribeInto(sa_connection* c, const ClientApi& api, const char* cursor, short statement,
                  unsigned kind, SQLDA* da) {
  // A cursor name takes precedence, and the statement number is then ignored.
  if (cursor != nullptr) {
    api.dbpp_describe_cursor(&c->sqlca, Text(cursor), da, kind);
  } else {
    api.dbpp_describe(&c->sqlca, nullptr, kProgramName, &statement, da, kind);
  }
  return !Failed(c);
}

// A descriptor of the client library, freed unless handed on: a describe
// that fails, or throws, leaves none behind.
class DescriptorOwner {
 public:
  DescriptorOwner(const ClientApi& api, SQLDA* da) : fApi(api), fDa(da) {}
  ~DescriptorOwner() { reset(nullptr); }
  DescriptorOwner(const DescriptorOwner&) = delete;
  DescriptorOwner& operator=(const DescriptorOwner&) = delete;

  SQLDA* get() const { return fDa; }
  void reset(SQLDA* da) {
    if (fDa != nullptr) fApi.free_sqlda(fDa);
    fDa = da;
  }
  // Clears the pointer, so the destructor does not free a descriptor that now belongs to the
  // caller.
  SQLDA* release() {
    SQLDA* da = fDa;
    fDa = nullptr;
    return da;
  }

 private:
  const ClientApi& fApi;
  SQLDA* fDa;
};

}  // namespace

void fix_described_types(SQLDA* da, bool no_blank_padding) {
  // sqld counts the described variables and sqln the allocated ones; stopping at the smaller keeps
  // the loop inside the array.
  for (int i = 0; i < da->sqld && i < da->sqln; ++i) {
    SQLVAR& var = da->sqlvar[i];
    // Saved before the switch replaces sqltype, as the described type could not be recovered
    // afterwards.
    var.sqlname.length = var.sqltype;
    // The switch compares type codes without the nullable bit, so the bit is set aside here and
    // put back with each new type. A nullable date becomes a nullable 14-byte structure.
    const int16_t nullable = var.sqltype & SQLTYPE_NULLABLE;
    switch (SQLTYPE_CODE(var.sqltype)) {
      case SQLTYPE_DATE:
      case SQLTYPE_TIME:
      case SQLTYPE_TIMESTAMP:
        var.sqltype = SQLTYPE_DATETIME_STRUCT | nullable;
        var.sqllen = kDateTimeLength;
        break;
      case SQLTYPE_FIXCHAR:
        if (no_blank_padding) var.sqltype = SQLTYPE_STRING | nullable;
        break;
      case SQLTYPE_LONGVARCHAR:
        var.sqltype = SQLTYPE_VARCHAR | nullable;
        var.sqllen = kLongDirectLength;
        break;
      case SQLTYPE_LONGBINARY:
        var.sqltype = SQLTYPE_BINARY | nullable;
        var.sqllen = kLongDirectLength;
        break;
      default:
        break;
    }
  }
}

}  // namespace sabridge

using sabridge::ClientApi;

// On success the descriptor passes to the caller, who must free it. On a failure *out is not
// written and DescriptorOwner frees what was allocated.
extern "C" int32_t sa_describe(sa_connection* connection, int32_t input, const char* cursor,
                               int32_t statement, SQLDA** out) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    if (out == nullptr) return SA_BAD_ARGUMENT;
    const unsigned kind = input != 0 ? SQLANY_DESCRIBE_INPUT : SQLANY_DESCRIBE_OUTPUT;
    const short number = static_cast<short>(statement);

    sabridge::DescriptorOwner da(*api, api->alloc_sqlda(sabridge::kFirstAllocation));
    if (da.get() == nullptr) return SA_BAD_ARGUMENT;
    // A wider result than allocated: describe again into one that fits.
    while (true) {
      if (!sabridge::DescribeInto(connection, *api, cursor, number, kind, da.get())) {
        return SA_DATABASE_ERROR;
      }
      if (da.get()->sqld <= da.get()->sqln) break;
      // Read before the reset below frees the descriptor. For 25 columns the first pass has sqln
      // 10 and sqld 25, so a descriptor for 25 is allocated and the second describe fits.
      const unsigned needed = static_cast<unsigned>(da.get()->sqld);
      da.reset(nullptr);
      da.reset(api->alloc_sqlda(needed));
      if (da.get() == nullptr) return SA_BAD_ARGUMENT;
    }
    sabridge::fix_described_types(da.get(), connection->no_blank_padding != 0);
    *out = da.release();
    return SA_OK;
  });
}

// The descriptor is tested before the selection, so a nullptr one leaves the current connection
// and any kept error alone.
extern "C" int32_t sa_fillda(sa_connection* connection, SQLDA* descriptor) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (descriptor == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;
    // Allocates the value buffers from the types and lengths in the descriptor, so any change to
    // those, such as by fix_described_types, has to come first.
    return api->fill_sqlda(descriptor) != nullptr ? SA_OK : SA_BAD_ARGUMENT;
  });
}

// Releases the value buffers together with the descriptor, which must not be used afterwards.
// There is no connection to record an error on, so a throw ends as -3.
extern "C" int32_t sa_freefilledda(SQLDA* descriptor) {
  return sabridge::GuardExport(nullptr, [&]() -> int32_t {
    if (descriptor == nullptr) return SA_BAD_ARGUMENT;
    const ClientApi* api = sabridge::Client();
    if (api == nullptr) return SA_BAD_ARGUMENT;
    api->free_filled_sqlda(descriptor);
    return SA_OK;
  });
}
