// Between the engine's column types and values and the dataset's field
// kinds and native forms (vcl/Field.h), for Query.
#pragma once

#include <cstddef>

#include "sqlany/engine/column_types.h"
#include "sqlany/engine/value.h"
#include "vcl/FieldDefs.h"

namespace ado::internal {

// Adds the definition of `column`; `longest` is the length of its longest
// value as text, which a text field is made wide enough for.
void DefineField(vcl::TFieldDefs& defs, const sqlany::Column& column, size_t longest);

// Whether the field of `type` keeps its value in a native form (long
// values travel through streams).
bool HasNativeForm(vcl::TFieldType type);

// Writes `value` (not null) in the native form of a field of `type` and
// `size` into `buffer` (the field's DataSize bytes; may be null to ask
// only whether it converts). false when the value does not fit the kind.
bool ToNative(vcl::TFieldType type, int size, const sqlany::ValueView& value, void* buffer);

}  // namespace ado::internal
