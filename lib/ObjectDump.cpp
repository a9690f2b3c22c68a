/*
 * Turns an automation object into text lines by walking its type information and reading what it
 * finds through IDispatch. CollectPropertyNames lists the properties, DumpObject loops over them,
 * and DumpProperty adds a line or calls DumpObject again for a nested object, with a longer prefix
 * and a greater depth. Both append to one string list, so the lines stand in the order of the
 * walk. DumpObject catches errors property by property, so one that fails does not stop the rest.
 */
#include "lib/ObjectDump.h"

#include <algorithm>
#include <exception>

#include "lib/DebugDump.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_client.h"
#include "platform/com/com_errors.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_typeinfo.h"
#include "platform/com/com_variant.h"
#include "vcl/StrConv.h"

namespace {

using plat::ComPtr;
using plat::ITypeInfo;

// Kinds of value that have no VARIANT of this layer but may come from
// other objects: an 8-bit text (Delphi's string argument), "any".
constexpr plat::VARTYPE kStringArgument = 72;
constexpr plat::VARTYPE kAny = 257;

// One description taken from the type information (its attributes, a
// function's or a variable's, by index), given back when this goes.
template <class Desc, auto Get, auto Release>
class TTypeDesc {
 public:
  template <class... Index>
  explicit TTypeDesc(ITypeInfo* info, Index... index) : fInfo(info) {
    // A failed call raises before the object is complete, so the destructor does not run for a
    // description that was never taken.
    plat::OleCheck((info->*Get)(index..., &fDesc));
  }
  ~TTypeDesc() {
    if (fDesc != nullptr) (fInfo->*Release)(fDesc);
  }
  // A copy would give the same description back twice.
  TTypeDesc(const TTypeDesc&) = delete;
  TTypeDesc& operator=(const TTypeDesc&) = delete;
  const Desc* operator->() const { return fDesc; }

 private:
  // Borrowed without a reference, so the ITypeInfo must outlive this object.
  ITypeInfo* fInfo;
  Desc* fDesc = nullptr;
};
using TTypeAttr = TTypeDesc<plat::TYPEATTR, &ITypeInfo::GetTypeAttr, &ITypeInfo::ReleaseTypeAttr>;
using TFuncDesc = TTypeDesc<plat::FUNCDESC, &ITypeInfo::GetFuncDesc, &ITypeInfo::ReleaseFuncDesc>;
using TVarDesc = TTypeDesc<plat::VARDESC, &ITypeInfo::GetVarDesc, &ITypeInfo::ReleaseVarDesc>;

bool HasPropertyGetter(ITypeInfo* info, plat::UINT count, plat::MEMBERID id) {
  for (plat::UINT i = 0; i < count; ++i) {
    const TFuncDesc desc(info, i);
    if (desc->memid == id && desc->invkind == plat::INVOKE_PROPERTYGET) return true;
  }
  return false;
}

// The first entry of a member id wins, so a property met as a setter and later as a getter keeps
// the setter's place.
void AddPropertyName(ITypeInfo* info, plat::MEMBERID id, std::vector<TDumpProperty>& names) {
  for (const TDumpProperty& known : names)
    if (known.MemberId == id) return;
  plat::ComBstr name;
  plat::OleCheck(info->GetDocumentation(id, name.Out(), nullptr, nullptr, nullptr));
  names.push_back({name.Utf8(), id});
}

std::string ValueText(const plat::VARIANT& value) {
  plat::ComVariant text;
  // VARIANT_ALPHABOOL gives Booleans as words instead of -1 and 0. The result goes into a variant
  // of its own, so the value read is left unchanged.
  plat::OleCheck(plat::VariantChangeType(text.Out(), &value, plat::VARIANT_ALPHABOOL, plat::VT_BSTR));
  return plat::Utf8FromBstr(text.Get().bstrVal);
}

// A text on one line: CR as a blank, LF left out.
std::string OneLine(const std::string& text) {
  // "a\r\nb" gives "a b", but a lone LF leaves no blank: "a\nb" gives "ab".
  std::string line;
  for (char c : text) {
    if (c == '\r')
      line += ' ';
    else if (c != '\n')
      line += c;
  }
  return line;
}

// An empty secret stays empty, so the dump still tells whether it was set.
std::string Shown(const std::string& name, const std::string& text) {
  return IsSecretPropertyName(name) && !text.empty() ? kDumpMask : text;
}

bool IsNumberKind(plat::VARTYPE vt) {
  switch (vt) {
    case plat::VT_I2: case plat::VT_I4: case plat::VT_R4: case plat::VT_R8: case plat::VT_CY:
    case plat::VT_DATE: case plat::VT_BOOL: case plat::VT_I1: case plat::VT_UI1: case plat::VT_UI2:
    case plat::VT_UI4: case plat::VT_I8:
      return true;
    default:
      return false;
  }
}

// Declared ahead because DumpProperty and DumpObject call each other.
void DumpObject(plat::IDispatch* object, const std::string& prefix, bool sort, int depth,
                vcl::TStringList& lines);

// The line (or, for an object, the lines) of one property.
void DumpProperty(plat::IDispatch* object, const std::string& name, const std::string& prefix, bool sort,
                  int depth, vcl::TStringList& lines) {
  const std::string head = prefix + name;
  // Must live until the end of the function: a nested object is passed on as the bare pdispVal,
  // and this variant holds the reference to it.
  const plat::ComVariant read = plat::OleInvoke(object, name, plat::DISPATCH_PROPERTYGET);
  const plat::VARIANT& value = read.Get();
  const plat::VARTYPE vt = value.vt;
  if (vt == plat::VT_EMPTY) {
    lines.Add(head + " is EMPTY");
  } else if (vt == plat::VT_NULL) {
    lines.Add(head + " is NULL");
  } else if (IsNumberKind(vt)) {
    lines.Add(head + " = " + Shown(name, ValueText(value)));
  } else if (vt == plat::VT_BSTR || vt == plat::VT_VARIANT || vt == kStringArgument) {
    lines.Add(head + " = " + Shown(name, OneLine(ValueText(value))));
  } else if (vt == plat::VT_DISPATCH) {
    // Two tests end the descent. With the prefix "Parent." a property Parent gives "Parent.Parent
    // is RECURSIVE", and the depth limit stops chains whose names do not repeat. The dumped
    // object's own properties are read at depth 0, so a nested object is entered from depths 0 to
    // 7.
    if (value.pdispVal == nullptr)
      lines.Add(head + " is NULL");
    else if (prefix.find(name) != std::string::npos || depth >= kMaxDumpDepth)
      lines.Add(head + " is RECURSIVE");
    else
      DumpObject(value.pdispVal, head + ".", sort, depth + 1, lines);
  } else if (vt == plat::VT_ERROR) {
    lines.Add(head + " is ERROR");
  } else if (vt == plat::VT_UNKNOWN) {
    lines.Add(head + " is UNKNOWN");
  } else if (vt == kAny) {
    lines.Add(head + " is ANY object ???");
  } else {
    lines.Add(head + " is TOTALLY of UNKNOWN type");
  }
}

void DumpObject(plat::IDispatch* object, const std::string& prefix, bool sort, int depth,
                vcl::TStringList& lines) {
  // Stands outside the try below: when a nested object's properties cannot be listed, the error
  // reaches the loop one level up, which writes the error line for the property holding that
  // object. For the top object it reaches the caller.
  std::vector<TDumpProperty> names = CollectPropertyNames(object);
  if (sort) {
    // As a sorted string list orders them: case ignored.
    std::stable_sort(names.begin(), names.end(), [](const TDumpProperty& a, const TDumpProperty& b) {
      return vcl::LowerCase(a.Name) < vcl::LowerCase(b.Name);
    });
  }
  for (const TDumpProperty& property : names) {
    // A nested object that fails part way keeps the lines it has added.
    try {
      DumpProperty(object, property.Name, prefix, sort, depth, lines);
    } catch (...) {
      lines.Add(prefix + property.Name + " had non recoverable error");
    }
  }
}

}  // namespace

bool IsSecretPropertyName(std::string_view name) {
  // Whole names are compared, so each further name to be masked needs its own entry here.
  for (const char* secret : {"Password", "Token", "PAN", "CSC", "CardNumber"})
    if (vcl::SameText(name, secret)) return true;
  return false;
}

std::vector<TDumpProperty> CollectPropertyNames(plat::IDispatch* object) {
  std::vector<TDumpProperty> names;
  plat::UINT count = 0;
  ComPtr<ITypeInfo> info;
  if (object->GetTypeInfoCount(&count) != plat::S_OK || count == 0 ||
      object->GetTypeInfo(0, plat::LOCALE_NEUTRAL, info.Put()) != plat::S_OK || !info)
    return names;
  const TTypeAttr attr(info.Get());
  for (plat::UINT i = 0; i < attr->cVars; ++i) {
    const plat::MEMBERID id = TVarDesc(info.Get(), i)->memid;
    AddPropertyName(info.Get(), id, names);
  }
  for (plat::UINT i = 0; i < attr->cFuncs; ++i) {
    // Filled inside the block below, so that the description is given back before AddPropertyName
    // asks for the name.
    plat::MEMBERID id = 0;
    bool wanted = false;
    {
      const TFuncDesc desc(info.Get(), i);
      id = desc->memid;
      if (desc->invkind == plat::INVOKE_PROPERTYGET) {
        wanted = desc->cParams == 0;
      } else if (desc->invkind == plat::INVOKE_PROPERTYPUT || desc->invkind == plat::INVOKE_PROPERTYPUTREF) {
        // A setter's one parameter is the new value; more than one means an indexed property.
        // Without a getter there is nothing to read, so the property is left out.
        wanted = desc->cParams <= 1 && HasPropertyGetter(info.Get(), attr->cFuncs, id);
      }
    }
    if (wanted) AddPropertyName(info.Get(), id, names);
  }
  return names;
}

void DumpVariant(plat::IDispatch* object, const std::string& prefix, bool sort, vcl::TStringList& lines) {
  DumpObject(object, prefix, sort, 0, lines);
}

void TDebugDump::StoreObject(plat::IDispatch* object, const std::string& kind, bool formatted) {
  vcl::TStringList lines;
  DumpVariant(object, "", false, lines);
  StoreStrings(lines, kind, formatted);
}

void TDebugDump::StoreStrings(const vcl::TStringList& lines, const std::string& kind, bool formatted) {
  StoreText(lines.Text(), kind, formatted);
}
