// TSaColumn: one result column of a cursor as the dataset sees it, with the
// place of its cell in a row buffer.
//
// Row buffer cell, at Offset: a flag byte (kSaCellNull, kSaCellLong,
// kSaCellExactStamp), then
// the value, laid out by the column's current SQL type:
//   390 date-time, 480, 482     8 bytes: a double (days since 1899-12-30)
//   448, 524, 452, 460          short form: a length byte and the bytes
//                               (length + 1); long form: a TSaLongValue
//                               (kSaLongCellValueSize bytes, unaligned),
//                               which owns its data: a new row buffer is
//                               zeroed, and SetLongValue(true, ...) frees a
//                               cell's value before the buffer goes
//   484 decimal                 34 bytes: a vcl::TBcd
//   496, 612                    4 bytes; 500, 604, 616: 2 bytes
//   608, 620                    8 bytes; 624: 1 byte (0 or 1)
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint8_t kSaCellNull = 1;  // flag bit 0
inline constexpr uint8_t kSaCellLong = 2;  // flag bit 1: the long form (set by the dataset)
// Flag bit 2: a date-time value as the fetch wrote it (SaFetchedDateTime),
// which reads back unchanged; any other write clears it.
inline constexpr uint8_t kSaCellExactStamp = 4;

// A column's current SQL type and length, as described.
struct TSaColumnDesc {
  int32_t Type = 0;
  int32_t Length = 0;
};

struct TSaColumn {
  int32_t Index = 0;
  std::string Name;
  int32_t Offset = 0;    // of the cell in a row buffer
  int32_t BufSize = 0;   // of the cell, flag byte included
  uint8_t FieldType = 0;  // vcl::TFieldType
  int32_t Size = 0;      // string length, BCD scale, 65535 for long values
  int32_t Precision = 0;  // BCD and FMT-BCD only
  bool IsLong = false;   // the cell holds a TSaLongValue
  bool Nullable = false;
  bool NoUpdate = false;  // set by the dataset
  int32_t DescSize = 8;
  TSaColumnDesc DescData;
  int32_t ServerType = 0;  // the type the server gave, without the nullable bit
};
