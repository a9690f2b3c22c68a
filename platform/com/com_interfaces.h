// The COM interfaces every object and caller of the system deals with.
//
// An interface is a C++ class of pure virtual methods and nothing else, so
// its vtable is a plain array of method pointers: the base interface's
// methods first, then its own in the order declared, which is the order the
// interface's contract gives. Methods use the platform's one calling
// convention (x86-64 System V has no separate stdcall). An interface has no
// virtual destructor, which would add slots; objects are destroyed by their
// own Release, never through an interface pointer.
//
// Every interface names its identifier and its base, which the layer's
// templates (ComPtr::As, ComObject's QueryInterface) read:
//
//   struct IFoo : plat::IDispatch {
//     static constexpr const plat::IID& kIid = IID_IFoo;
//     using Base = plat::IDispatch;
//     virtual plat::HRESULT get_Name(plat::BSTR* value) = 0;
//     ...
//    protected:
//     ~IFoo() = default;
//   };
//
// Reference counting and ownership follow COM: QueryInterface and every
// method that hands out an interface add a reference that the receiver
// releases; in parameters are borrowed for the call.
#pragma once

#include "platform/com/com_types.h"
#include "platform/com/com_variant.h"

namespace plat {

struct ITypeInfo;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IUnknown {
  static constexpr const IID& kIid = IID_IUnknown;

  // *object gets the object's `iid` interface with a reference of its own;
  // E_NOINTERFACE (and nullptr) when it has none, E_POINTER for a null
  // `object`.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  // The new count; a value for tests, not for decisions.
  virtual ULONG AddRef() = 0;
  // The last Release destroys the object.
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Invoke flags.
enum : WORD {
  DISPATCH_METHOD = 0x1,
  DISPATCH_PROPERTYGET = 0x2,
  DISPATCH_PROPERTYPUT = 0x4,
  DISPATCH_PROPERTYPUTREF = 0x8,
};

// Special dispatch ids.
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

// Locales: the layer takes every one as the neutral one.
constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// The arguments of an Invoke: rgvarg holds them last first; the first
// cNamedArgs of them are named by rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What an Invoke that answers DISP_E_EXCEPTION tells about the failure; the
// caller frees the BSTRs.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};

// Late binding: members reached by name and dispatch id.
struct IDispatch : IUnknown {
  static constexpr const IID& kIid = IID_IDispatch;
  using Base = IUnknown;

  // *count: 1 when the object has type information, else 0.
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  // The type information of the object's interface (index 0);
  // DISP_E_BADINDEX for another index.
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  // The dispatch ids of a member (names[0]) and of its parameters (the
  // other names), compared without regard to ASCII case; `iid` must be
  // IID_NULL. DISP_E_UNKNOWNNAME when a name is unknown, its id then
  // DISPID_UNKNOWN.
  virtual HRESULT GetIDsOfNames(const IID& iid, const OLECHAR* const* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  // Calls member `id` as method or property (flags), with `params`; the
  // result goes to `result` when it is given (the caller clears it later).
  // A failure of the member itself gives DISP_E_EXCEPTION with `excep`
  // filled when `excep` is given; a bad argument sets *arg_error to its
  // index in rgvarg.
  virtual HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  static constexpr const IID& kIid = IID_IClassFactory;
  using Base = IUnknown;

  // A new object of the factory's class, as its `iid` interface.
  // CLASS_E_NOAGGREGATION for a non-null `outer`.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  // Counts (lock true) or uncounts a reason to keep the server loaded.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Walks a collection's items as variants.
struct IEnumVARIANT : IUnknown {
  static constexpr const IID& kIid = IID_IEnumVARIANT;
  using Base = IUnknown;

  // Up to `count` items into items[0..]; *fetched (when given) gets how
  // many. S_OK when all `count` came, else S_FALSE.
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  // S_OK when `count` items were skipped, S_FALSE when fewer remained.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr const IID& kIid = IID_ISupportErrorInfo;
  using Base = IUnknown;

  // S_OK when the object's methods of interface `iid` leave error
  // information (platform/com/com_error_info.h) when they fail, else S_FALSE.
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

// Error information: what a failed method has to say about its failure.
struct IErrorInfo : IUnknown {
  static constexpr const IID& kIid = IID_IErrorInfo;
  using Base = IUnknown;

  virtual HRESULT GetGUID(GUID* iid) = 0;  // the interface that failed
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT GetHelpContext(DWORD* help_context) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr const IID& kIid = IID_ICreateErrorInfo;
  using Base = IUnknown;

  virtual HRESULT SetGUID(const GUID& iid) = 0;
  virtual HRESULT SetSource(const OLECHAR* source) = 0;
  virtual HRESULT SetDescription(const OLECHAR* description) = 0;
  virtual HRESULT SetHelpFile(const OLECHAR* help_file) = 0;
  virtual HRESULT SetHelpContext(DWORD help_context) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

}  // namespace plat
