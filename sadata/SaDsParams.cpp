// The cursor core's statement parameters.
#include "sadata/SaColumn.h"
#include "sadata/SaConsts.h"
#include "sadata/SaDbBase.h"
#include "sadata/SaDsBase.h"
#include "sadata/SaException.h"
#include "sadata/SaParam.h"
#include "sadata/SaPackedDecimal.h"
#include "sadata/SaVariantText.h"
#include "vcl/StrConv.h"

namespace {

// Flags a describe leaves in a parameter's indicator.
constexpr int kTypeOpen = 0x1000;
constexpr int kIn = 0x4000;
constexpr int kOut = 0x8000;

constexpr int16_t kDateTimeLength = 14;
// Texts below this length are bound at their own size. The longest, 32764 bytes, still fits the
// 16-bit sqllen with a NUL added.
constexpr int kLongestFixedText = 32765;
constexpr int16_t kLongTextLength = 32764;

// An open type counts as input even without kIn: 0x1000 gives in, 0xC000 gives in-out, and no flag
// at all gives none.
uint8_t ParamKindOf(int flags) {
  const bool in = (flags & (kTypeOpen | kIn)) != 0;
  const bool out = (flags & kOut) != 0;
  if (in && out) return kSaParamInOut;
  if (in) return kSaParamIn;
  if (out) return kSaParamOut;
  return kSaParamNone;
}

}  // namespace

// Tells whether the input descriptor can serve another run as it stands. It cannot once a run has
// written value-dependent types, lengths or buffers into it.
bool TSaDsBase::InputReusable() const {
  if (fInDa == nullptr) return false;
  for (int32_t i = 0; i < fInDa->sqld && i < fInDa->sqln; ++i) {
    const SQLVAR& var = fInDa->sqlvar[i];
    const int flags = var.sqlind != nullptr ? static_cast<uint16_t>(*var.sqlind) : 0;
    if ((flags & kTypeOpen) != 0 && var.sqllen == 0) return false;  // typed by its value
    switch (SQLTYPE_CODE(var.sqltype)) {
      case SQLTYPE_FIXCHAR:  // a run sets its length to the value's
      case SQLTYPE_LONGVARCHAR:  // a run points it at its own buffer
      case SQLTYPE_LONGBINARY:
        return false;
      default:
        break;
    }
  }
  return true;
}

// Sets the parameter's direction from the describe flags and, where the server left type and
// length open, chooses them from the bound column or else from the value. BindParams relies on the
// direction set here.
void TSaDsBase::DescribeParam(int32_t index, TSaParam& param) {
  SQLVAR& var = fInDa->sqlvar[index];
  const int flags = var.sqlind != nullptr ? static_cast<uint16_t>(*var.sqlind) : 0;
  param.ParamKind = ParamKindOf(flags);
  if ((flags & kTypeOpen) != 0 && var.sqllen == 0) {
    const bool old = fDb->SaVersion() == sa50;
    if (param.Column != nullptr && param.Cell != nullptr) {
      const int server = param.Column->ServerType;
      if (server == SQLTYPE_LONGVARCHAR || server == SQLTYPE_LONGBINARY) {
        // A long column's value goes in the long input form, whatever its length.
        var.sqltype = static_cast<int16_t>(server);
        var.sqllen = 0;
      } else {
        // The type and length that DescribeColumns recorded are the ones the cell was laid out
        // for, so the cell can be bound without conversion to another type.
        var.sqltype = static_cast<int16_t>(param.Column->DescData.Type);
        var.sqllen = static_cast<int16_t>(param.Column->DescData.Length);
      }
    } else {
      const vcl::Variant& value = param.Value;
      switch (value.VarType()) {
        case vcl::varEmpty:
        // NULL gives no hint of a type, so the described one stays.
        case vcl::varNull:
          break;
        case vcl::varSmallint:
        case vcl::varInteger:
        case vcl::varShortInt:
          var.sqltype = SQLTYPE_INT;
          var.sqllen = 4;
          break;
        case vcl::varSingle:
        case vcl::varDouble:
        case vcl::varCurrency:
          var.sqltype = SQLTYPE_DOUBLE;
          var.sqllen = 8;
          break;
        case vcl::varDate:
          var.sqltype = SQLTYPE_DATETIME_STRUCT;
          var.sqllen = kDateTimeLength;
          break;
        case vcl::varString: {
          // An empty text still gets length 1, so sqllen never ends up as 0. "abc" gives 4 as
          // STRING and 3 as FIXCHAR.
          const int length = std::max<int>(1, static_cast<int>(value.AsString().size()));
          if (length < kLongestFixedText) {
            // A string variable also holds its terminating NUL.
            var.sqltype = fDb->NoBlankPadding() ? SQLTYPE_STRING : SQLTYPE_FIXCHAR;
            var.sqllen = static_cast<int16_t>(var.sqltype == SQLTYPE_STRING ? length + 1 : length);
          } else {
            var.sqltype = SQLTYPE_VARCHAR;
            // From 32765 bytes on, the length is this fixed one and no longer follows the value.
            var.sqllen = kLongTextLength;
          }
          break;
        }
        case vcl::varBoolean:
          var.sqltype = old ? SQLTYPE_TINYINT : SQLTYPE_BIT;
          var.sqllen = 1;
          break;
        case vcl::varByte:
        case vcl::varWord:
        case vcl::varLongWord:
          var.sqltype = old ? SQLTYPE_INT : SQLTYPE_UNSINT;
          var.sqllen = 4;
          break;
        case vcl::varInt64:
          var.sqltype = SQLTYPE_BIGINT;
          var.sqllen = 8;
          break;
        case vcl::varFMTBcd: {
          const vcl::TBcd bcd = value.AsBcd();
          const int scale = vcl::BcdScale(bcd);
          // A packed decimal needs at least as many digits as its scale. Precision 1 with scale 3
          // is raised to 3, and sqllen becomes 3 + 256 * 3 = 771.
          const int precision = std::max<int>({1, bcd.Precision, scale});
          var.sqltype = SQLTYPE_DECIMAL;
          var.sqllen = static_cast<int16_t>(precision + 256 * scale);
          break;
        }
        default:
          RaiseSaError(kSaValueError, SUnsupportedFieldType,
                       {"VarType=" + vcl::IntToHex(value.VarType(), 8)});
      }
    }
  }
  // Set for parameters with a described type too, so that an indicator can mark any of them as
  // NULL.
  var.sqltype = static_cast<int16_t>(var.sqltype | SQLTYPE_NULLABLE);
}

// Pairs parameters with descriptor entries by position and stops at the shorter of the two lists.
// Output parameters are passed over but still use up their position.
void TSaDsBase::BindParams(std::vector<TSaParam>* params) {
  if (params == nullptr || fInDa == nullptr) return;
  const TSaTranslator translator = fDb->Translator();
  for (int32_t i = 0; i < fInDa->sqld && i < static_cast<int32_t>(params->size()); ++i) {
    const TSaParam& param = (*params)[i];
    if (param.ParamKind != kSaParamIn && param.ParamKind != kSaParamInOut) continue;
    // A parameter tied to a column reads its bytes straight from the row cell; the others go
    // through their Variant.
    if (param.Column != nullptr) {
      PutColumn(false, i, translator, nullptr, param.Cell, true);
    } else {
      PutColumn(false, i, translator, &param.Value, nullptr, false);
    }
  }
}

// Output values come back as columns without gaps for input parameters, so a separate counter runs
// beside the list. For in, out, in-out, the second parameter reads column 0 and the third column
// 1.
void TSaDsBase::ReadOutParams(std::vector<TSaParam>* params) {
  if (params == nullptr || fOutDa == nullptr) return;
  const TSaTranslator translator = fDb->Translator();
  int32_t column = 0;
  for (TSaParam& param : *params) {
    if (column >= fOutDa->sqld) break;
    if (param.ParamKind != kSaParamOut && param.ParamKind != kSaParamInOut) continue;
    GetColumn(true, false, column++, false, nullptr, &param.Value, translator);
  }
}

// Gives a parameter's bound value as text for a log. NULL comes out bare and values in quotes, so
// the text 'Null' can be told from a real NULL.
std::string TSaDsBase::InputValueLogText(int32_t index) {
  vcl::Variant value;
  const SQLVAR* var = Var(fInDa, index);
  const int type = var != nullptr ? SQLTYPE_CODE(var->sqltype) : 0;
  // Long inputs are read from their own input form; GetColumn handles the other types.
  if (type == SQLTYPE_LONGVARCHAR || type == SQLTYPE_LONGBINARY) {
    if (var->sqlind != nullptr && *var->sqlind < 0) return "Null";
    return "'" + std::string(LongInputText(*var)) + "'";
  }
  GetColumn(false, false, index, false, nullptr, &value, fDb != nullptr ? fDb->Translator() : stNone);
  if (value.IsNull()) return "Null";
  return "'" + VariantToText(value) + "'";
}
