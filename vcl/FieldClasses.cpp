/*
 * Maps a field type to a newly made field object of the matching class. The caller owns the
 * result, which is not yet attached to a dataset: until it is, Index() gives -1 and GetData and
 * SetData raise an error.
 */
#include "vcl/FieldClasses.h"

#include "vcl/BlobFields.h"
#include "vcl/BooleanField.h"
#include "vcl/DateTimeFields.h"
#include "vcl/FloatFields.h"
#include "vcl/IntegerFields.h"
#include "vcl/StringFields.h"

namespace vcl {

std::unique_ptr<TField> NewDefaultField(TFieldType type) {
  switch (type) {
    case ftString: return std::make_unique<TStringField>();
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftBCD: return std::make_unique<TBCDField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftVarBytes: return std::make_unique<TVarBytesField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftBlob: return std::make_unique<TBlobField>();
    case ftMemo: return std::make_unique<TMemoField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFMTBcd: return std::make_unique<TFMTBCDField>();
    // A type without a field class gives nullptr rather than an error, so callers must test the
    // result before using it.
    default: return nullptr;
  }
}

}  // namespace vcl
