/*
 * Turns a field type's number into its name by indexing a table, with "Unknown" for numbers
 * outside it.
 */
#include "vcl/FieldTypes.h"

namespace vcl {

// Position is the lookup key, so 3 gives "Integer"; a list shorter than kFieldTypeCount would
// leave null pointers at its end.
const char* const FieldTypeNames[kFieldTypeCount] = {
    "Unknown",  "String",   "SmallInt",    "Integer",   "Word",       "Boolean",
    "Float",    "Currency", "BCD",         "Date",      "Time",       "DateTime",
    "Bytes",    "VarBytes", "AutoInc",     "Blob",      "Memo",       "Graphic",
    "FmtMemo",  "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",   "FixedChar",
    "WideString", "Largeint", "ADT",       "Array",     "Reference",  "DataSet",
    "OraBlob",  "OraClob",  "Variant",     "Interface", "IDispatch",  "Guid",
    "TimeStamp", "FMTBcd"};

const char* FieldTypeName(int type) {
  return type >= 0 && type < kFieldTypeCount ? FieldTypeNames[type] : "Unknown";
}

}  // namespace vcl
