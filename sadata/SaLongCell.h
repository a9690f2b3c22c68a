// The long form of a cell: a TSaLongValue after the flag byte, whose data
// is held apart and belongs to the row.
#pragma once

#include <cstdint>
#include <string_view>

// Frees the long value of `cell` (flag byte first) and zeroes it.
void SaClearLongCell(uint8_t* cell);
// Gives `cell`, whose long value was copied bytewise from another row, a
// copy of the data of its own.
void SaOwnLongCell(uint8_t* cell);
// The bytes of the long value of `cell` (empty for none).
std::string_view SaLongCellBytes(const uint8_t* cell);
// Replaces the long value of `cell` by a copy of `bytes` (none when empty).
void SaSetLongCell(uint8_t* cell, std::string_view bytes);
