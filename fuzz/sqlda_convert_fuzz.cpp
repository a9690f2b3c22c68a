// Host variables and values, both directions: reading any descriptor
// contents of any type and length stays inside the variables' storage,
// writing any value into any variable does too, and an integer that is
// written whole reads back unchanged (never wrapped).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sqlany/sqlda_convert.h"

namespace {

using sqlany::Value;

constexpr int16_t kTypes[] = {384, 388, 390, 392, 448, 452, 456, 460, 480, 482, 484,
                              496, 500, 524, 528, 604, 608, 612, 616, 620, 624, 998};

// A long variable's array_len is the caller's word for the size of the
// array it gave, which the library takes as it stands; the fuzzed contents
// keep that promise for the storage the descriptor really has.
void KeepLongArrayInside(SQLVAR& var) {
  const int code = SQLTYPE_CODE(var.sqltype);
  if (code != SQLTYPE_LONGVARCHAR && code != SQLTYPE_LONGBINARY) return;
  const size_t storage = sqlany::client::StorageSize(var);
  constexpr size_t kHead = offsetof(SQLANY_LONGVARCHAR, array);
  char* at = static_cast<char*>(var.sqldata) + offsetof(SQLANY_LONGVARCHAR, array_len);
  uint32_t array_len;
  std::memcpy(&array_len, at, sizeof array_len);
  const uint32_t room = storage > kHead ? static_cast<uint32_t>(storage - kHead) : 0;
  if (array_len > room) std::memcpy(at, &room, sizeof room);
}

// One variable of a fuzzed type and length with fuzzed contents.
SQLDA* FuzzedDescriptor(FuzzedDataProvider& in, int count) {
  SQLDA* da = alloc_sqlda(static_cast<unsigned>(count));
  da->sqld = static_cast<int16_t>(count);
  for (int i = 0; i < count; ++i) {
    da->sqlvar[i].sqltype = static_cast<int16_t>(in.PickValueInArray(kTypes) | in.ConsumeBool());
    da->sqlvar[i].sqllen = in.ConsumeIntegral<int16_t>();
  }
  if (!fill_sqlda(da)) std::abort();
  for (int i = 0; i < count; ++i) {
    SQLVAR& var = da->sqlvar[i];
    std::string bytes = in.ConsumeBytesAsString(sqlany::client::StorageSize(var));
    std::memcpy(var.sqldata, bytes.data(), bytes.size());
    KeepLongArrayInside(var);
    *var.sqlind = in.ConsumeIntegralInRange<int16_t>(-1, 1);
  }
  return da;
}

Value FuzzedValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      return Value::Integer(in.ConsumeIntegral<int64_t>());
    case 1:
      return Value::Real(in.ConsumeFloatingPoint<double>());
    case 2: {
      uint64_t bits = in.ConsumeIntegral<uint64_t>();  // NaNs and infinities too
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value::Real(d);
    }
    case 3:
      return Value::Text(in.ConsumeRandomLengthString(64));
    default:
      return Value::Null();
  }
}

// An int32 written whole must read back as itself; one outside the range
// must have been refused.
void CheckInt32(const Value& v, SQLDA* out, const sqlany::Status& written) {
  if (v.kind != Value::Kind::kInteger || SQLTYPE_CODE(out->sqlvar[0].sqltype) != SQLTYPE_INT)
    return;
  bool fits = v.integer >= INT32_MIN && v.integer <= INT32_MAX;
  if (fits != written.ok()) std::abort();
  if (!fits) return;
  std::vector<Value> back;
  *out->sqlvar[0].sqlind = 0;
  if (!sqlany::client::ReadInput(out, &back).ok() || back.size() != 1 ||
      back[0].integer != v.integer)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  SQLDA* input = FuzzedDescriptor(in, in.ConsumeIntegralInRange(1, 4));
  std::vector<Value> values;
  sqlany::client::ReadInput(input, &values);
  free_filled_sqlda(input);
  values.push_back(FuzzedValue(in));

  for (const Value& v : values) {
    SQLDA* out = FuzzedDescriptor(in, 1);
    bool truncated = false;
    sqlany::Status written = sqlany::client::WriteValue(v, &out->sqlvar[0], &truncated);
    CheckInt32(v, out, written);
    free_filled_sqlda(out);
  }
  return 0;
}
