// The field kind a dataset makes for each field type when it creates its
// fields from its definitions.
#pragma once

#include <memory>

#include "vcl/Field.h"

namespace vcl {

// A new field of the kind for `type`: TStringField, TSmallintField,
// TIntegerField, TWordField, TBooleanField, TFloatField, TBCDField,
// TDateField, TTimeField, TDateTimeField, TVarBytesField, TAutoIncField,
// TBlobField, TMemoField, TLargeintField, TFMTBCDField; nullptr for the
// types without one.
std::unique_ptr<TField> NewDefaultField(TFieldType type);

}  // namespace vcl
