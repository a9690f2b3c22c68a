// IDispatch and ITypeInfo for a dual interface, from a static member table.
//
// A server lists the members of each dual interface once, with the method
// of the interface that serves each:
//
//   constexpr plat::DispMember kFooMembers[] = {
//       plat::DispMethod<&IFoo::Authorise>(1, "Authorise", "PAN,Amount"),
//       plat::DispGet<&IFoo::get_Name>(2, "Name"),
//       plat::DispPut<&IFoo::put_Name>(2, "Name"),
//       plat::DispGet<&IFoo::Item>(3, "Item", "index", plat::FUNCFLAG_FDEFAULTCOLLELEM),
//   };
//   constexpr plat::DispInterface kFooInterface = {IFoo::kIid, "IFoo",
//       "Dispatch interface for Foo Object", 1, 0, kFooMembers};
//
//   class TFoo : public plat::ComObject<plat::DualInterface<IFoo, kFooInterface>> { ... };
//
// The method's own signature gives each parameter's type; a last parameter
// that is a pointer to a bindable type (BSTR*, int32_t*, CURRENCY*, IBar**,
// VARIANT*, ...) is the result. Bindable: int8_t... int64_t and their
// unsigned forms (VT_I1 to VT_UI8), float, double (VT_R4, VT_R8; a DATE is a
// double), VARIANT_BOOL, CURRENCY, BSTR, and pointers to interfaces (VT_DISPATCH
// for those derived from IDispatch, else VT_UNKNOWN); VARIANT only as a
// result. The parameter names are given comma-separated and must match the
// method's parameters in number (the compiler checks it); a put accessor's
// one parameter has no name. DispGet needs a result, DispPut exactly one
// parameter and none.
//
// Late-bound calls (IDispatch::Invoke):
//   - The member is the first in table order with the dispatch id and a kind
//     that the flags allow (DISPATCH_METHOD: methods; DISPATCH_PROPERTYGET:
//     getters; DISPATCH_PROPERTYPUT: put accessors); DISP_E_MEMBERNOTFOUND
//     otherwise.
//   - Arguments are positional; the only named argument is DISPID_PROPERTYPUT
//     for the value of a put (which may also come positional);
//     DISP_E_NONAMEDARGS for others. DISP_E_BADPARAMCOUNT unless the count is
//     the member's parameter count.
//   - Each argument is converted to its parameter's type by VariantChangeType
//     (read through VT_BYREF); a failure answers the conversion's HRESULT
//     with *arg_error its index in rgvarg.
//   - A member that fails answers DISP_E_EXCEPTION with `excep` filled from
//     the thread's error information (its description, source and help; the
//     HRESULT's own text when there is none, scode the HRESULT) when `excep`
//     is given, and the member's HRESULT with the error information left in
//     place when it is not.
//   - `iid` must be IID_NULL (DISP_E_UNKNOWNINTERFACE).
// The type information is the dispatch view described in
// platform/com/com_typeinfo.h; each GetTypeInfo makes a new ITypeInfo, counted
// among the library's objects.
//
// Members known only at run time (the operations of a service description
// an object has read) are served beside the table by deriving from
// DualInterfaceWithRuntimeMembers instead (at the end of this file).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/com_interfaces.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_typeinfo.h"

namespace plat {

// One member of a dual interface: a method or one accessor of a property.
// Made by DispMethod, DispGet and DispPut.
struct DispMember {
  DISPID id;
  const char* name;
  INVOKEKIND kind;
  const char* param_names;  // comma-separated, "" for none
  UINT param_count;         // without the result
  const VARTYPE* param_types;
  VARTYPE result_type;      // VT_VOID for none
  WORD flags;               // FUNCFLAG_*
  // Calls the method on `object` (the interface itself) with `args` already
  // of param_types, in declaration order; the result goes to *result.
  HRESULT (*call)(void* object, VARIANT* args, VARIANT* result);
};

// A dual interface's description: its identity and its member table.
struct DispInterface {
  const IID& iid;
  const char* name;  // "IKORUTransaction"
  const char* help;  // its help text
  WORD major_version;
  WORD minor_version;
  std::span<const DispMember> members;
};

// The bodies of IDispatch for an object of `desc`; `object` is the
// interface pointer the members are called on. They never throw.
HRESULT DispatchGetIDsOfNames(const DispInterface& desc, const IID& iid, const OLECHAR* const* names,
                              UINT count, DISPID* ids);
HRESULT DispatchInvoke(const DispInterface& desc, void* object, DISPID id, const IID& iid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_error);
// A new ITypeInfo of `desc` (index must be 0).
HRESULT DispatchGetTypeInfo(const DispInterface& desc, UINT index, ITypeInfo** info);

// The interface I with its IDispatch served from `desc`.
template <class I, const DispInterface& desc>
class DualInterface : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    return DispatchGetTypeInfo(desc, index, info);
  }
  HRESULT GetIDsOfNames(const IID& iid, const OLECHAR* const* names, UINT count, LCID, DISPID* ids) override {
    return DispatchGetIDsOfNames(desc, iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, const IID& iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_error) override {
    return DispatchInvoke(desc, static_cast<I*>(this), id, iid, flags, params, result, excep, arg_error);
  }
};

namespace dispatch_detail {

template <class T>
concept Interface = std::is_base_of_v<IUnknown, T>;

template <class I>
constexpr VARTYPE kInterfaceType = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;

// The scalar types a table binds: their VARTYPE and the VARIANT field that
// holds them.
template <class T>
struct Scalar {
  static constexpr bool kBindable = false;
};
template <class T, VARTYPE vt, T VARIANT::*field>
struct ScalarOf {
  static constexpr bool kBindable = true;
  static constexpr VARTYPE kType = vt;
  static constexpr T VARIANT::*kField = field;
};
template <> struct Scalar<int8_t> : ScalarOf<int8_t, VT_I1, &VARIANT::cVal> {};
template <> struct Scalar<uint8_t> : ScalarOf<uint8_t, VT_UI1, &VARIANT::bVal> {};
template <> struct Scalar<int16_t> : ScalarOf<int16_t, VT_I2, &VARIANT::iVal> {};
template <> struct Scalar<uint16_t> : ScalarOf<uint16_t, VT_UI2, &VARIANT::uiVal> {};
template <> struct Scalar<int32_t> : ScalarOf<int32_t, VT_I4, &VARIANT::lVal> {};
template <> struct Scalar<uint32_t> : ScalarOf<uint32_t, VT_UI4, &VARIANT::ulVal> {};
template <> struct Scalar<int64_t> : ScalarOf<int64_t, VT_I8, &VARIANT::llVal> {};
template <> struct Scalar<uint64_t> : ScalarOf<uint64_t, VT_UI8, &VARIANT::ullVal> {};
template <> struct Scalar<float> : ScalarOf<float, VT_R4, &VARIANT::fltVal> {};
template <> struct Scalar<double> : ScalarOf<double, VT_R8, &VARIANT::dblVal> {};
template <> struct Scalar<VARIANT_BOOL> : ScalarOf<VARIANT_BOOL, VT_BOOL, &VARIANT::boolVal> {};
template <> struct Scalar<CURRENCY> : ScalarOf<CURRENCY, VT_CY, &VARIANT::cyVal> {};
template <> struct Scalar<BSTR> : ScalarOf<BSTR, VT_BSTR, &VARIANT::bstrVal> {};

// A parameter: its VARTYPE, and its value read from the converted VARIANT.
template <class T>
struct InArg : Scalar<T> {
  static HRESULT Read(const VARIANT& v, T* out) {
    *out = v.*Scalar<T>::kField;
    return S_OK;
  }
};

// An interface parameter: the converted VT_DISPATCH / VT_UNKNOWN asked for I
// (a reference that the call's slot releases).
template <Interface I>
struct InArg<I*> {
  static constexpr bool kBindable = true;
  static constexpr VARTYPE kType = kInterfaceType<I>;
  static HRESULT Read(const VARIANT& v, I** out) {
    IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    if (object == nullptr) return S_OK;
    return object->QueryInterface(I::kIid, reinterpret_cast<void**>(out)) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
  }
};

// Where one argument lives during the call.
template <class T>
struct ArgSlot {
  T value{};
};
template <Interface I>
struct ArgSlot<I*> {
  I* value = nullptr;
  ArgSlot() = default;
  ArgSlot(const ArgSlot&) = delete;
  ~ArgSlot() {
    if (value != nullptr) value->Release();
  }
};

// A result parameter: a pointer to the place of a scalar, an interface
// pointer or a VARIANT.
template <class T>
struct ResultArg {
  static constexpr bool kIsResult = false;
};

template <class T>
  requires Scalar<T>::kBindable
struct ResultArg<T*> {
  static constexpr bool kIsResult = true;
  static constexpr VARTYPE kType = Scalar<T>::kType;
  using Value = T;
  static void Store(T value, VARIANT* out) {
    out->vt = kType;
    out->*Scalar<T>::kField = value;
  }
};

template <Interface I>
struct ResultArg<I**> {
  static constexpr bool kIsResult = true;
  static constexpr VARTYPE kType = kInterfaceType<I>;
  using Value = I*;
  static void Store(I* value, VARIANT* out) {
    out->vt = kType;
    if constexpr (kType == VT_DISPATCH) {
      out->pdispVal = value;
    } else {
      out->punkVal = value;
    }
  }
};

template <>
struct ResultArg<VARIANT*> {
  static constexpr bool kIsResult = true;
  static constexpr VARTYPE kType = VT_VARIANT;
  using Value = VARIANT;
  static void Store(const VARIANT& value, VARIANT* out) { *out = value; }
};

template <class... A>
struct LastOf {
  using type = void;
};
template <class First, class... Rest>
struct LastOf<First, Rest...> {
  using type = std::tuple_element_t<sizeof...(Rest), std::tuple<First, Rest...>>;
};

template <auto Method>
struct Binding;

// A method HRESULT (I::*)(A...): its parameters (all but a last result) and
// the call through a VARIANT array.
template <class I, class... A, HRESULT (I::*Method)(A...)>
struct Binding<Method> {
  using Last = typename LastOf<A...>::type;
  static constexpr bool kHasResult = ResultArg<Last>::kIsResult;
  static constexpr size_t kInCount = sizeof...(A) - (kHasResult ? 1 : 0);
  using Args = std::tuple<A...>;
  template <size_t i>
  using In = std::tuple_element_t<i, Args>;

  template <size_t... i>
  static constexpr bool AllBindable(std::index_sequence<i...>) {
    return (InArg<In<i>>::kBindable && ...);
  }
  static_assert(AllBindable(std::make_index_sequence<kInCount>()),
                "a parameter of this method has a type that a dispatch table cannot bind");

  template <size_t... i>
  static constexpr std::array<VARTYPE, kInCount + 1> Types(std::index_sequence<i...>) {
    return {InArg<In<i>>::kType..., VT_EMPTY};
  }
  static constexpr std::array<VARTYPE, kInCount + 1> kInTypes = Types(std::make_index_sequence<kInCount>());
  static constexpr VARTYPE ResultType() {
    if constexpr (kHasResult) {
      return ResultArg<Last>::kType;
    } else {
      return VT_VOID;
    }
  }

  template <size_t... i>
  static HRESULT CallWith(I* object, VARIANT* args, VARIANT* result, std::index_sequence<i...>) {
    std::tuple<ArgSlot<In<i>>...> slots;
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? InArg<In<i>>::Read(args[i], &std::get<i>(slots).value) : hr), ...);
    if (FAILED(hr)) return hr;
    if constexpr (kHasResult) {
      typename ResultArg<Last>::Value value{};
      hr = (object->*Method)(std::get<i>(slots).value..., &value);
      if (SUCCEEDED(hr)) ResultArg<Last>::Store(value, result);
      return hr;
    } else {
      return (object->*Method)(std::get<i>(slots).value...);
    }
  }

  static HRESULT Call(void* object, VARIANT* args, VARIANT* result) {
    return CallWith(static_cast<I*>(object), args, result, std::make_index_sequence<kInCount>());
  }
};

// The number of comma-separated names in `names`, 0 for "".
consteval UINT CountNames(const char* names) {
  if (names[0] == '\0') return 0;
  UINT count = 1;
  for (const char* c = names; *c != '\0'; ++c) {
    if (*c == ',') ++count;
  }
  return count;
}

template <auto Method>
consteval DispMember MakeMember(DISPID id, const char* name, INVOKEKIND kind, const char* param_names,
                                WORD flags) {
  using B = Binding<Method>;
  return {id, name, kind, param_names, static_cast<UINT>(B::kInCount), B::kInTypes.data(), B::ResultType(),
          flags, &B::Call};
}

}  // namespace dispatch_detail

// A method; `param_names` names its parameters, comma-separated.
template <auto Method>
consteval DispMember DispMethod(DISPID id, const char* name, const char* param_names = "", WORD flags = 0) {
  if (dispatch_detail::CountNames(param_names) != dispatch_detail::Binding<Method>::kInCount) {
    throw "DispMethod: the parameter names do not match the method's parameters";
  }
  return dispatch_detail::MakeMember<Method>(id, name, INVOKE_FUNC, param_names, flags);
}

// A property's get accessor (with parameters, for an indexed one).
template <auto Method>
consteval DispMember DispGet(DISPID id, const char* name, const char* param_names = "", WORD flags = 0) {
  if (!dispatch_detail::Binding<Method>::kHasResult) throw "DispGet: a get accessor needs a result parameter";
  if (dispatch_detail::CountNames(param_names) != dispatch_detail::Binding<Method>::kInCount) {
    throw "DispGet: the parameter names do not match the method's parameters";
  }
  return dispatch_detail::MakeMember<Method>(id, name, INVOKE_PROPERTYGET, param_names, flags);
}

// A property's put accessor: one parameter, no result.
template <auto Method>
consteval DispMember DispPut(DISPID id, const char* name, WORD flags = 0) {
  using B = dispatch_detail::Binding<Method>;
  if (B::kHasResult || B::kInCount != 1) throw "DispPut: a put accessor takes exactly one value";
  return dispatch_detail::MakeMember<Method>(id, name, INVOKE_PROPERTYPUT, "", flags);
}

// Members an object learns at run time: methods whose parameters and
// result are texts. GetIDsOfNames looks a name up in the member table
// first, then through FindRuntimeMember, so a table member hides a run-time
// one of the same name; a run-time member has no named parameters. Invoke
// of a run-time id follows the table's rules (DISPATCH_METHOD only,
// positional arguments, each converted to BSTR by VariantChangeType,
// DISP_E_BADPARAMCOUNT unless the count is the member's, a failure as
// DISP_E_EXCEPTION with the error information). The type information shows
// the table only.
class RuntimeMembers {
 public:
  // Run-time ids start here; table ids stay below.
  static constexpr DISPID kFirstRuntimeId = 0x10000;

  // The member called `name` (UTF-8; the object decides whether case
  // counts): its id, at least kFirstRuntimeId, and its parameter count.
  // false when there is none.
  virtual bool FindRuntimeMember(std::string_view name, DISPID* id, UINT* param_count) = 0;
  // The parameter count of member `id`; false when there is no such member.
  virtual bool RuntimeMemberParams(DISPID id, UINT* param_count) = 0;
  // Calls member `id` with its arguments (UTF-8, in their order) and
  // stores its result. Runs inside a guard; a failure returns its HRESULT
  // and sets the error information as a table member's would (the
  // object's Guard does both).
  virtual HRESULT CallRuntimeMember(DISPID id, std::span<const std::string> args, std::string* result) = 0;

 protected:
  ~RuntimeMembers() = default;
};

// The bodies of IDispatch for an object of `desc` that also has run-time
// members; they never throw.
HRESULT DispatchGetIDsOfNames(const DispInterface& desc, RuntimeMembers& runtime, const IID& iid,
                              const OLECHAR* const* names, UINT count, DISPID* ids);
HRESULT DispatchInvoke(const DispInterface& desc, void* object, RuntimeMembers& runtime, DISPID id,
                       const IID& iid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                       UINT* arg_error);

// The interface I with its IDispatch served from `desc` and the object's
// run-time members, whose three calls the object overrides.
template <class I, const DispInterface& desc>
class DualInterfaceWithRuntimeMembers : public DualInterface<I, desc>, public RuntimeMembers {
 public:
  HRESULT GetIDsOfNames(const IID& iid, const OLECHAR* const* names, UINT count, LCID, DISPID* ids) override {
    return DispatchGetIDsOfNames(desc, *this, iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, const IID& iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_error) override {
    return DispatchInvoke(desc, static_cast<I*>(this), *this, id, iid, flags, params, result, excep, arg_error);
  }
};

}  // namespace plat
