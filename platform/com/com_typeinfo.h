// ITypeInfo: the description of an interface, for callers that find out at
// run time what an object offers (names, dispatch ids, kinds, parameters).
//
// The layer's type information comes from a server's static member table
// (platform/com/com_dispatch.h) and describes the dispatch view of a dual
// interface: one function description per accessor or method, in table
// order, with the result parameter of a getter or method not counted among
// its parameters but given as the function's own type. Interfaces have no
// variables (cVars is 0). ITypeInfo here holds the members that the system
// uses, in their usual order; type libraries, type composition and calls
// through the type information are not part of it.
#pragma once

#include "platform/com/com_interfaces.h"

namespace plat {

enum TYPEKIND : int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
};

enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND : int32_t {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4,
};

enum VARKIND : int32_t {
  VAR_PERINSTANCE = 0,
  VAR_STATIC = 1,
  VAR_CONST = 2,
  VAR_DISPATCH = 3,
};

// TYPEATTR::wTypeFlags.
enum : WORD {
  TYPEFLAG_FHIDDEN = 0x10,
  TYPEFLAG_FDUAL = 0x40,
  TYPEFLAG_FOLEAUTOMATION = 0x100,
  TYPEFLAG_FDISPATCHABLE = 0x1000,
};

// FUNCDESC::wFuncFlags.
enum : WORD {
  FUNCFLAG_FRESTRICTED = 0x1,
  FUNCFLAG_FHIDDEN = 0x40,
  FUNCFLAG_FDEFAULTCOLLELEM = 0x100,
};

// PARAMDESC::wParamFlags.
enum : WORD {
  PARAMFLAG_NONE = 0,
  PARAMFLAG_FIN = 0x1,
  PARAMFLAG_FOUT = 0x2,
  PARAMFLAG_FRETVAL = 0x8,
};

constexpr MEMBERID MEMBERID_NIL = -1;

struct TYPEDESC {
  VARTYPE vt;  // VT_DISPATCH or VT_UNKNOWN for interface pointers
};

struct PARAMDESC {
  WORD wParamFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

struct FUNCDESC {
  MEMBERID memid;
  ELEMDESC* lprgelemdescParam;  // cParams entries
  FUNCKIND funckind;
  INVOKEKIND invkind;
  int16_t cParams;
  int16_t cParamsOpt;
  ELEMDESC elemdescFunc;  // the result; VT_VOID when there is none
  WORD wFuncFlags;
};

struct VARDESC {
  MEMBERID memid;
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
};

struct ITypeInfo : IUnknown {
  static constexpr const IID& kIid = IID_ITypeInfo;
  using Base = IUnknown;

  // The type's attributes; give them back with ReleaseTypeAttr.
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  // Function `index` (0 to cFuncs - 1); give it back with ReleaseFuncDesc.
  // TYPE_E_ELEMENTNOTFOUND past the last.
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  // Variable `index`; give it back with ReleaseVarDesc.
  // TYPE_E_ELEMENTNOTFOUND past the last.
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // The member's name, then its parameters' names, at most `max` of them;
  // *count gets how many were given. TYPE_E_ELEMENTNOTFOUND for an unknown
  // id.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) = 0;
  // As IDispatch::GetIDsOfNames.
  virtual HRESULT GetIDsOfNames(const OLECHAR* const* names, UINT count, MEMBERID* ids) = 0;
  // The name, help text, help context and help file of member `id`, or of
  // the type itself for MEMBERID_NIL; each out parameter may be null.
  // TYPE_E_ELEMENTNOTFOUND for an unknown id.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

}  // namespace plat
