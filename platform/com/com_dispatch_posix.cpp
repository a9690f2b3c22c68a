/*
 * Answers IDispatch-style calls from a table: a DispInterface lists the members, and name lookup,
 * invocation and type information all read it. A caller turns names into ids first, then invokes
 * by id. Invoke picks the member by id and call kind, converts the arguments to the declared
 * types, calls the member's function under ComGuard and puts a failure into EXCEPINFO. Members
 * known only at run time take the same path through a one-entry table built for the call.
 */
#include "platform/com/com_dispatch.h"

#include <string_view>
#include <vector>

#include "platform/com/com_error_info.h"
#include "platform/com/com_utf16.h"
#include "platform/com/com_guard.h"
#include "platform/com/com_server.h"

namespace plat {

namespace {

// `wide` equals the ASCII `name` without regard to ASCII case.
bool SameName(const OLECHAR* wide, std::string_view name) {
  if (wide == nullptr) return false;
  const auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  size_t i = 0;
  for (; wide[i] != u'\0'; ++i) {
    // The size check comes first, so a longer `wide` stops here without reading past `name`. The
    // unsigned cast keeps a byte of 0x80 or more from being sign-extended into a huge char32_t.
    if (i >= name.size() || fold(wide[i]) != fold(static_cast<unsigned char>(name[i]))) return false;
  }
  // A shorter `wide` ends the loop early: "Na" against "Name" stops at 2, not 4, and is no match.
  return i == name.size();
}

// The member's parameter names, in order.
std::vector<std::string_view> ParamNames(const DispMember& member) {
  // The views point into the member's own text and last no longer than it does. "a,b" gives "a"
  // and "b"; a trailing comma adds no empty name.
  std::vector<std::string_view> names;
  std::string_view rest = member.param_names;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    names.push_back(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return names;
}

// The first entry with the id, whatever its kind. Names and documentation need no more, but a call
// goes through FindMember, because a property's getter and setter can share one id.
const DispMember* MemberById(const DispInterface& desc, DISPID id) {
  for (const DispMember& member : desc.members) {
    if (member.id == id) return &member;
  }
  return nullptr;
}

// `flags` is a mask and `kind` a single value, so DISPATCH_METHOD | DISPATCH_PROPERTYGET accepts a
// method as well as a getter.
bool KindAllowed(INVOKEKIND kind, WORD flags) {
  switch (kind) {
    case INVOKE_FUNC: return (flags & DISPATCH_METHOD) != 0;
    case INVOKE_PROPERTYGET: return (flags & DISPATCH_PROPERTYGET) != 0;
    case INVOKE_PROPERTYPUT: return (flags & DISPATCH_PROPERTYPUT) != 0;
    case INVOKE_PROPERTYPUTREF: return (flags & DISPATCH_PROPERTYPUTREF) != 0;
  }
  return false;
}

const DispMember* FindMember(const DispInterface& desc, DISPID id, WORD flags) {
  for (const DispMember& member : desc.members) {
    if (member.id == id && KindAllowed(member.kind, flags)) return &member;
  }
  return nullptr;
}

// The index of `name` among the parameters of the members with `id`.
DISPID ParamId(const DispInterface& desc, DISPID id, const OLECHAR* name) {
  // Entries sharing the id are searched in turn, since a setter may name a parameter its getter
  // lacks. With "a,b", `b` gives 1.
  for (const DispMember& member : desc.members) {
    if (member.id != id) continue;
    const std::vector<std::string_view> names = ParamNames(member);
    for (size_t i = 0; i < names.size(); ++i) {
      if (SameName(name, names[i])) return static_cast<DISPID>(i);
    }
  }
  return DISPID_UNKNOWN;
}

// The arguments of one call, converted; cleared when the call is over.
class ConvertedArgs {
 public:
  explicit ConvertedArgs(size_t count) : values_(count) {
    // The destructor clears every element, even those no conversion has reached, so each must be a
    // valid empty VARIANT from the start.
    for (VARIANT& v : values_) VariantInit(&v);
  }
  ConvertedArgs(const ConvertedArgs&) = delete;
  ~ConvertedArgs() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  VARIANT* Data() { return values_.data(); }
  VARIANT& operator[](size_t i) { return values_[i]; }

 private:
  std::vector<VARIANT> values_;
};

// The member's failure for the caller: DISP_E_EXCEPTION with *excep filled
// from the thread's error information, or `hr` itself without `excep`.
HRESULT ExceptionFor(HRESULT hr, EXCEPINFO* excep) {
  if (excep == nullptr) return hr;
  *excep = {};
  excep->scode = hr;
  ComPtr<IErrorInfo> info;
  // This takes the information off the thread; the strings then belong to whoever receives
  // `excep`.
  if (GetErrorInfo(0, info.Put()) == S_OK) {
    info->GetSource(&excep->bstrSource);
    info->GetDescription(&excep->bstrDescription);
    info->GetHelpFile(&excep->bstrHelpFile);
    info->GetHelpContext(&excep->dwHelpContext);
  }
  // An empty description gives way to the system's text for the code. The old BSTR is freed first
  // because an empty one can still be an allocation.
  if (SysStringLen(excep->bstrDescription) == 0) {
    SysFreeString(excep->bstrDescription);
    excep->bstrDescription = SysAllocStringUtf8(ComErrorMessage(hr));
  }
  return DISP_E_EXCEPTION;
}

// The checks and conversions come before the member's function is called, and their failures are
// returned as they are; only a failure of the guarded call goes through ExceptionFor.
HRESULT Invoke(const DispInterface& desc, void* object, DISPID id, const IID& iid, WORD flags,
               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  const DispMember* member = FindMember(desc, id, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  const bool put = member->kind == INVOKE_PROPERTYPUT || member->kind == INVOKE_PROPERTYPUTREF;
  // One named argument is accepted: a setter's new value, marked DISPID_PROPERTYPUT. It is counted
  // in cArgs and sits in rgvarg[0], so the conversion below needs no special case for it.
  if (params->cNamedArgs > 0 && !(put && params->cNamedArgs == 1 && params->rgdispidNamedArgs != nullptr &&
                                  params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)) {
    return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs != member->param_count) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  ConvertedArgs args(member->param_count);
  for (UINT i = 0; i < member->param_count; ++i) {
    // With three arguments, i = 0 reads rgvarg[2] and i = 2 reads rgvarg[0]. The exact count check
    // above keeps `at` in range, and with no arguments the loop never runs, so the subtraction
    // cannot wrap.
    const UINT at = params->cArgs - 1 - i;  // rgvarg holds the last argument first
    const HRESULT hr = VariantChangeType(&args[i], &params->rgvarg[at], 0, member->param_types[i]);
    if (FAILED(hr)) {
      // The index reported is the one in rgvarg's reversed order, not the parameter's position.
      if (arg_error != nullptr) *arg_error = at;
      return hr;
    }
  }
  VARIANT value;
  VariantInit(&value);
  // An exception becomes an HRESULT plus thread error information, which ExceptionFor collects
  // next. The member only borrows `args`, which are cleared when this function returns.
  const HRESULT hr = ComGuard(desc.iid, "", [&] { return member->call(object, args.Data(), &value); });
  if (FAILED(hr)) return ExceptionFor(hr, excep);
  // The plain copy hands the value's string or object to the caller, so `value` is cleared only
  // when nobody receives it.
  if (result != nullptr) {
    *result = value;
  } else {
    VariantClear(&value);
  }
  return hr;
}

// A run-time member as the one member of a table made for the call, so
// that it is converted, guarded and reported as a table member is.
struct RuntimeCall {
  RuntimeMembers* runtime;
  DISPID id;
  UINT param_count;
};

// Invoke calls this with the RuntimeCall in place of the object. Reading bstrVal without looking
// at vt relies on Invoke having converted the arguments to VT_BSTR, as InvokeRuntime's table asks.
HRESULT CallRuntime(void* object, VARIANT* args, VARIANT* result) {
  const RuntimeCall& call = *static_cast<const RuntimeCall*>(object);
  std::vector<std::string> texts;
  for (UINT i = 0; i < call.param_count; ++i) texts.push_back(Utf8FromBstr(args[i].bstrVal));
  std::string text;
  const HRESULT hr = call.runtime->CallRuntimeMember(call.id, texts, &text);
  if (FAILED(hr)) return hr;
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocStringUtf8(text);
  // A null BSTR counts as out of memory only when there was text to copy.
  return result->bstrVal != nullptr || text.empty() ? hr : E_OUTOFMEMORY;
}

HRESULT InvokeRuntime(const DispInterface& desc, RuntimeMembers& runtime, DISPID id, const IID& iid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error) {
  // `call`, `types` and `member` live in this stack frame while the table points at them, so
  // nothing may keep the table after Invoke returns.
  RuntimeCall call{&runtime, id, 0};
  if (!runtime.RuntimeMemberParams(id, &call.param_count)) return DISP_E_MEMBERNOTFOUND;
  const std::vector<VARTYPE> types(call.param_count, VT_BSTR);
  // Being INVOKE_FUNC, the member is found only when the flags include DISPATCH_METHOD.
  const DispMember member{id, "", INVOKE_FUNC, "", call.param_count, types.data(), VT_BSTR, 0, &CallRuntime};
  const DispInterface one{desc.iid, desc.name, desc.help, desc.major_version, desc.minor_version,
                          std::span<const DispMember>(&member, 1)};
  return Invoke(one, &call, id, iid, flags, params, result, excep, arg_error);
}

// The type information of one dual interface, its dispatch view.
class DispatchTypeInfo : public ComObject<ITypeInfo> {
 public:
  explicit DispatchTypeInfo(const DispInterface& desc) : desc_(desc) {}

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (attr == nullptr) return E_POINTER;
    *attr = nullptr;
    return Guard([&] {
      *attr = new TYPEATTR{desc_.iid, LOCALE_NEUTRAL, TKIND_DISPATCH, static_cast<WORD>(desc_.members.size()),
                           0, 1, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION,
                           desc_.major_version, desc_.minor_version};
    });
  }

  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (desc == nullptr) return E_POINTER;
    *desc = nullptr;
    if (index >= desc_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
    return Guard([&] { *desc = NewFuncDesc(desc_.members[index]); });
  }

  HRESULT GetVarDesc(UINT, VARDESC** desc) override {
    if (desc == nullptr) return E_POINTER;
    *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
    if (names == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    const DispMember* member = MemberById(desc_, id);
    if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    return Guard([&] {
      std::vector<std::string_view> all = ParamNames(*member);
      all.insert(all.begin(), member->name);
      // The member's own name takes the first slot: parameters "a,b" with max 2 give that name and
      // "a". *count grows with each stored string, so it stays right if a later one fails.
      for (UINT i = 0; i < max && i < all.size(); ++i) {
        names[i] = ComBstr(all[i]).Detach();
        *count = i + 1;
      }
    });
  }

  HRESULT GetIDsOfNames(const OLECHAR* const* names, UINT count, MEMBERID* ids) override {
    return DispatchGetIDsOfNames(desc_, IID_NULL, names, count, ids);
  }

  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context, BSTR* help_file) override {
    const DispMember* member = MemberById(desc_, id);
    // MEMBERID_NIL asks about the interface itself and may leave `member` null; any other id
    // without a member is refused before the outputs are touched.
    if (id != MEMBERID_NIL && member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    for (BSTR* out : {name, doc, help_file}) {
      if (out != nullptr) *out = nullptr;
    }
    if (help_context != nullptr) *help_context = 0;
    return Guard([&] {
      if (name != nullptr) *name = ComBstr(std::string_view(member != nullptr ? member->name : desc_.name)).Detach();
      if (doc != nullptr && member == nullptr) *doc = ComBstr(std::string_view(desc_.help)).Detach();
    });
  }

  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  // Undoes NewFuncDesc. The parameter array goes first, while its address can still be read; it is
  // null for a member without parameters, which delete[] accepts.
  void ReleaseFuncDesc(FUNCDESC* desc) override {
    if (desc == nullptr) return;
    delete[] desc->lprgelemdescParam;
    delete desc;
  }
  void ReleaseVarDesc(VARDESC* desc) override { delete desc; }

 private:
  static FUNCDESC* NewFuncDesc(const DispMember& member) {
    auto* desc = new FUNCDESC{};
    desc->memid = member.id;
    desc->funckind = FUNC_DISPATCH;
    desc->invkind = member.kind;
    desc->cParams = static_cast<int16_t>(member.param_count);
    desc->elemdescFunc.tdesc.vt = member.result_type;
    desc->wFuncFlags = member.flags;
    if (member.param_count > 0) {
      // A throwing new would leak `desc`; the null result lets it be deleted before std::bad_alloc
      // goes up to Guard.
      desc->lprgelemdescParam = new (std::nothrow) ELEMDESC[member.param_count];
      if (desc->lprgelemdescParam == nullptr) {
        delete desc;
        throw std::bad_alloc();
      }
      for (UINT i = 0; i < member.param_count; ++i) {
        desc->lprgelemdescParam[i] = {{member.param_types[i]}, {PARAMFLAG_FIN}};
      }
    }
    return desc;
  }

  // Held by reference, so the table must outlive the type information objects made from it.
  const DispInterface& desc_;
};

}  // namespace

HRESULT DispatchGetIDsOfNames(const DispInterface& desc, const IID& iid, const OLECHAR* const* names, UINT count,
                              DISPID* ids) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  return vcl::CatchAll(
      [&] {
        const DispMember* member = nullptr;
        for (const DispMember& m : desc.members) {
          if (SameName(names[0], m.name)) {
            member = &m;
            break;
          }
        }
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
          // Names after the first are parameters of the member: "b" with parameters "a,b" gets 1.
          // One unknown parameter leaves the other ids filled in, but an unknown member makes them
          // all DISPID_UNKNOWN.
          ids[i] = member == nullptr ? DISPID_UNKNOWN : i == 0 ? member->id : ParamId(desc, member->id, names[i]);
          if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
      },
      [](const char*) { return E_OUTOFMEMORY; });
}

HRESULT DispatchInvoke(const DispInterface& desc, void* object, DISPID id, const IID& iid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error) {
  // Catches what is thrown outside Invoke's inner ComGuard, such as a failed allocation for the
  // converted arguments.
  return vcl::CatchAll([&] { return Invoke(desc, object, id, iid, flags, params, result, excep, arg_error); },
                       [&](const char* text) { return ReportComFailure(E_UNEXPECTED, desc.iid, "", text); });
}

HRESULT DispatchGetTypeInfo(const DispInterface& desc, UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return ComGuard(IID_ITypeInfo, "", [&] { return MakeComObject<DispatchTypeInfo>(desc)->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(info)); });
}

HRESULT DispatchGetIDsOfNames(const DispInterface& desc, RuntimeMembers& runtime, const IID& iid,
                              const OLECHAR* const* names, UINT count, DISPID* ids) {
  const HRESULT hr = DispatchGetIDsOfNames(desc, iid, names, count, ids);
  // Table names win over run-time ones. A known ids[0] means that only a parameter name failed,
  // which the run-time lookup would not resolve. Reading ids[0] is valid because
  // DISP_E_UNKNOWNNAME arises only after the null checks.
  if (hr != DISP_E_UNKNOWNNAME || ids[0] != DISPID_UNKNOWN) return hr;
  return vcl::CatchAll(
      [&] {
        UINT param_count = 0;
        const std::string name = Utf8FromUtf16(names[0] != nullptr ? names[0] : u"");
        if (!runtime.FindRuntimeMember(name, &ids[0], &param_count)) {
          ids[0] = DISPID_UNKNOWN;
          return DISP_E_UNKNOWNNAME;
        }
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;  // the others stay DISPID_UNKNOWN
      },
      [](const char*) { return E_OUTOFMEMORY; });
}

HRESULT DispatchInvoke(const DispInterface& desc, void* object, RuntimeMembers& runtime, DISPID id,
                       const IID& iid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                       UINT* arg_error) {
  // Ids from kFirstRuntimeId up go to `runtime` and never reach the table, so table ids must stay
  // below it. `object` serves only the table's members.
  if (id < RuntimeMembers::kFirstRuntimeId)
    return DispatchInvoke(desc, object, id, iid, flags, params, result, excep, arg_error);
  return vcl::CatchAll(
      [&] { return InvokeRuntime(desc, runtime, id, iid, flags, params, result, excep, arg_error); },
      [&](const char* text) { return ReportComFailure(E_UNEXPECTED, desc.iid, "", text); });
}

}  // namespace plat
