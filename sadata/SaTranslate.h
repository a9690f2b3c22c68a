// Byte translation between the DOS Cyrillic code page the database may hold
// (cp866) and the one the program works in (cp1251).
#pragma once

#include <cstdint>

#include "sadata/SaCommon.h"

// Translates `length` bytes of `buffer` in place: from the database's code
// page to the program's when `from_db`, else back. Nothing happens unless
// the translator is stCp866. Bytes that are not Cyrillic letters stay, except
// that on the way from the database 0xBE and 0xBF become 0xFE and 0xFF.
void SaTranslate(void* buffer, int32_t length, bool from_db, TSaTranslator translator);
