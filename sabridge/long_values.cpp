// Long values in pieces: out of a cursor (sa_getdata) and into a connection
// variable (sa_set).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "sabridge/connection.h"
#include "sabridge/export_guard.h"
#include "sabridge/one_column_descriptor.h"

using sabridge::ClientApi;
using sabridge::Failed;
using sabridge::kPieceBytes;
using sabridge::kProgramName;
using sabridge::OneColumnDescriptor;
using sabridge::PieceBuffer;
using sabridge::Text;

namespace {

constexpr int16_t kPieceLength = kPieceBytes + 2;   // 16-bit length + bytes
constexpr int32_t kTextPieceMax = kPieceBytes - 1;  // room for the terminator
constexpr size_t kMaxVariableName = 31;

}  // namespace

extern "C" int32_t sa_getdata(sa_connection* connection, const char* cursor, int32_t column,
                              void* destination, sa_piece_callback receiver, intptr_t user) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (connection == nullptr || cursor == nullptr || destination == nullptr || receiver == nullptr) {
      return SA_BAD_ARGUMENT;
    }
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;

    PieceBuffer piece;
    int16_t indicator = 0;
    OneColumnDescriptor piece_descriptor(SQLTYPE_BINARY | SQLTYPE_NULLABLE, kPieceLength, &piece,
                                         &indicator);
    int32_t offset = 0;
    while (true) {
      piece.length = 0;
      indicator = 0;
      api->dbpp_get_data(&connection->sqlca, Text(cursor), static_cast<unsigned short>(column),
                         offset, piece_descriptor.get(), 0);
      if (Failed(connection)) return SA_DATABASE_ERROR;
      const bool null = indicator < 0;
      const int32_t length = null ? 0 : std::min<int32_t>(piece.length, kPieceBytes);
      const int32_t total = null ? -1 : connection->sqlca.sqlerrd[2];
      receiver(destination, piece.bytes, length, offset, total, user);
      if (indicator <= 0) return SA_OK;
      // More is announced but nothing came: stop rather than ask forever.
      if (length == 0) return SA_BAD_ARGUMENT;
      offset += length;
    }
  });
}

namespace {

// Letters, digits and "_", not starting with a digit: the name stands in the
// composed statements as it is.
bool IsPlainIdentifier(const char* name) {
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  }
  return true;
}

// Statement helpers of one sa_set call; each answers false after a failure.
class VariableWriter {
 public:
  VariableWriter(sa_connection* c, const ClientApi& api) : fConnection(c), fApi(api) {}

  bool Immediate(const std::string& sql) {
    fApi.dbpp_execute_imm(&fConnection->sqlca, Text(sql.c_str()), 1);
    return !Failed(fConnection);
  }

  // Prepares sql as a new statement, executes it with input and drops it.
  // After a failed execute the statement is still dropped and the failure
  // stays the reported one.
  bool Once(const char* sql, SQLDA* input) {
    short statement = 0;
    fApi.dbpp_prepare_describe(&fConnection->sqlca, nullptr, kProgramName, &statement, Text(sql),
                               nullptr, nullptr, 2, 0);
    if (Failed(fConnection)) return false;
    fApi.dbpp_execute_into(&fConnection->sqlca, nullptr, kProgramName, &statement, input, nullptr);
    sabridge::CleanUpKeepingError(fConnection, fApi, [&] {
      fApi.dbpp_dropstmt(&fConnection->sqlca, nullptr, kProgramName, &statement);
    });
    return !Failed(fConnection);
  }

  // After a failed round: drops the buffer variable when this round made it.
  void DropBufferAfterFailure() {
    sabridge::CleanUpKeepingError(fConnection, fApi, [&] {
      fApi.dbpp_execute_imm(&fConnection->sqlca, Text("DROP VARIABLE sUniBuf"), 1);
    });
  }

 private:
  sa_connection* fConnection;
  const ClientApi& fApi;
};

// One round: the piece goes into "sUniBuf" and is appended to the variable.
bool WritePiece(VariableWriter& writer, bool binary, SQLDA* piece_descriptor,
                const std::string& append) {
  const char* create =
      binary ? "CREATE VARIABLE sUniBuf LONG BINARY" : "CREATE VARIABLE sUniBuf LONG VARCHAR";
  const char* set = binary ? "SET sUniBuf = :rcPiece" : "SET sUniBuf = :sBuf";
  if (!writer.Once(create, nullptr)) return false;
  if (!writer.Once(set, piece_descriptor) || !writer.Immediate(append) ||
      !writer.Once("DROP VARIABLE sUniBuf", nullptr)) {
    writer.DropBufferAfterFailure();
    return false;
  }
  return true;
}

// binary_flag goes to the reader as the caller gave it.
int32_t FillVariable(sa_connection* c, const ClientApi& api, const std::string& name,
                     int32_t binary_flag, intptr_t source, int32_t total, sa_reader_callback reader,
                     intptr_t user) {
  const bool binary = binary_flag != 0;
  VariableWriter writer(c, api);
  if (!writer.Immediate("CREATE VARIABLE " + name + (binary ? " LONG BINARY" : " LONG VARCHAR")) ||
      !writer.Immediate("SET " + name + " = ''")) {
    return SA_DATABASE_ERROR;
  }
  const std::string append = "SET " + name + " = " + name + " || sUniBuf";

  PieceBuffer binary_piece;
  char text_piece[kPieceBytes];
  OneColumnDescriptor binary_piece_descriptor(SQLTYPE_BINARY, kPieceLength, &binary_piece, nullptr);
  OneColumnDescriptor text_piece_descriptor(SQLTYPE_STRING, kPieceBytes, text_piece, nullptr);
  void* buffer = binary ? static_cast<void*>(binary_piece.bytes) : text_piece;
  const int32_t piece_max = binary ? kPieceBytes : kTextPieceMax;

  int32_t offset = 0;
  while (true) {
    const int32_t maximum = std::max(0, std::min(piece_max, total - offset));
    const int32_t length = reader(source, offset, buffer, maximum, binary_flag, user);
    if (length < 0) return SA_OK;
    if (length > maximum) return SA_BAD_ARGUMENT;  // more than the buffer holds
    offset += length;
    if (binary) {
      binary_piece.length = static_cast<uint16_t>(length);
    } else {
      text_piece[length] = '\0';
    }
    if (!WritePiece(writer, binary,
                    binary ? binary_piece_descriptor.get() : text_piece_descriptor.get(), append)) {
      return SA_DATABASE_ERROR;
    }
    if (length == 0 || offset >= total) return SA_OK;
  }
}

}  // namespace

extern "C" int32_t sa_set(sa_connection* connection, int32_t mode, const char* name, int32_t binary,
                          intptr_t source, int32_t total, sa_reader_callback reader,
                          intptr_t user) {
  return sabridge::GuardExport(connection, [&]() -> int32_t {
    if (name == nullptr) return SA_BAD_ARGUMENT;
    if (mode == 0 && (source == 0 || reader == nullptr)) return SA_BAD_ARGUMENT;
    if (strnlen(name, kMaxVariableName + 1) > kMaxVariableName) return SA_BAD_ARGUMENT;
    if (!IsPlainIdentifier(name)) return SA_BAD_ARGUMENT;
    const ClientApi* api = nullptr;
    if (int rc = sabridge::select_connection(connection, &api)) return rc;

    if (mode == 1) {
      api->dbpp_execute_imm(&connection->sqlca, Text(("DROP VARIABLE " + std::string(name)).c_str()),
                            1);
      return Failed(connection) ? SA_DATABASE_ERROR : SA_OK;
    }
    if (mode != 0) return SA_OK;
    return FillVariable(connection, *api, name, binary, source, total, reader, user);
  });
}
