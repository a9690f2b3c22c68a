// The values of a dataset's fields between a row cell (flag byte, then the
// value in cell form) and the form in which the dataset machinery passes
// field values (GetFieldData / SetFieldData):
//
//   field type                 cell                       passed as
//   ftString                   length byte, chars         chars, then a NUL
//   ftVarBytes                 length byte, bytes         16-bit length, bytes
//   ftSmallint, ftWord         16-bit                     as stored
//   ftInteger, ftAutoInc       32-bit                     as stored
//   ftBoolean                  one byte, 0 or 1           16-bit, -1 or 0
//   ftFloat                    double                     as stored
//   ftBCD, ftFMTBcd            34-byte TBcd               as stored
//   ftDate                     TDateTime                  32-bit day number of the time stamp
//   ftTime                     TDateTime                  32-bit milliseconds of the day
//   ftDateTime                 TDateTime                  double: time stamp in milliseconds
//   ftLargeint                 64-bit                     as stored
//
// Time stamps count days from 0001-01-01 (day 1) and the milliseconds of
// the day; TDateTime 0 (1899-12-30) is day 693594.
#pragma once

#include <cstdint>

#include "vcl/DateTime.h"
#include "vcl/FieldTypes.h"

// Bytes a value of `type` takes in the passed form; `size` is the field's
// size (characters or bytes). 0 for types without a cell form here.
int32_t SaNativeSize(vcl::TFieldType type, int32_t size);

// False when the cell is null. Otherwise true, and with `dest` given the
// value written there in the passed form. Raises SaException kind 2
// "Unsupported field type: %s" (the type's name) for a type without a cell
// form here.
bool SaCellToNative(vcl::TFieldType type, const uint8_t* cell, void* dest);

// Stores `value` (in the passed form; nullptr for null) into `cell`. Texts
// and bytes are cut to `size` and to 255. Types without a cell form store
// nothing. True when the value or its nullness changed: dates compare by
// day, times by millisecond, date-times by time stamp, texts and bytes by
// length and content, decimals by value.
bool SaNativeToCell(vcl::TFieldType type, int32_t size, uint8_t* cell, const void* value);

// The TDateTime a date-time field reads from a cell that is not null: the
// value its passed form (SaDateTimeToMSecs) gives back as a time stamp,
// without the milliseconds between. False when the value lies outside
// the time stamps' days (0001-01-01 to 9999-12-31) or is no number, where
// reading the passed form back raises. A cell marked kSaCellExactStamp is
// returned as it stands: its value is already that time stamp.
bool SaCellToDateTime(const uint8_t* cell, vcl::TDateTime& value);

// The TDateTime of a fetched date-time (month from 1; the seconds whole):
// the date's days joined with the time's fraction, the time counting away
// from zero before 1899-12-30. Such a value is whole milliseconds of a
// valid day, so the time stamp conversions give it back unchanged, and a
// cell that holds it may be marked kSaCellExactStamp. Raises EConvertError
// for a date or time that does not exist.
vcl::TDateTime SaFetchedDateTime(int year, int month, int day, int hour, int minute, int second);

// The time stamp conversions of the passed forms.
int32_t SaDateToDayNumber(vcl::TDateTime value);
int32_t SaTimeToMSecs(vcl::TDateTime value);
double SaDateTimeToMSecs(vcl::TDateTime value);
vcl::TDateTime SaMSecsToDateTime(double msecs);
