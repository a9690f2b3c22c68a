/*
 * Turns an HRESULT into a readable message by trying a fixed table of COM codes first, then the
 * system's own text for codes that wrap a system error number, and gives an empty string when
 * neither applies.
 */
#include "platform/com/com_types.h"

#include <map>

#include "platform/last_error.h"

namespace plat {

namespace {

const std::map<HRESULT, const char*>& MessageTable() {
  // Built once, on the first call, and shared by reference afterwards. ComErrorMessage compares an
  // iterator from one call with end() from another, which is valid only because both calls return
  // the same map.
  static const std::map<HRESULT, const char*> table = {
      {S_OK, "The operation completed successfully."},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
      {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
      {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
      {REGDB_E_READREGDB, "Could not read key from registry"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {CO_E_ERRORINDLL, "Error in the DLL"},
      {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
      {DISP_E_MEMBERNOTFOUND, "Member not found."},
      {DISP_E_PARAMNOTFOUND, "Parameter not found."},
      {DISP_E_TYPEMISMATCH, "Type mismatch."},
      {DISP_E_UNKNOWNNAME, "Unknown name."},
      {DISP_E_NONAMEDARGS, "No named arguments."},
      {DISP_E_BADVARTYPE, "Bad variable type."},
      {DISP_E_EXCEPTION, "Exception occurred."},
      {DISP_E_OVERFLOW, "Out of present range."},
      {DISP_E_BADINDEX, "Invalid index."},
      {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
      {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
  };
  return table;
}

}  // namespace

std::string ComErrorMessage(HRESULT hr) {
  auto it = MessageTable().find(hr);
  if (it != MessageTable().end()) return it->second;
  // The upper 16 bits 0x8007 mark a wrapped system error whose number is in the lower 16:
  // 0x80070005 asks for the text of error 5. The table is searched before this, so an entry there
  // wins over the system text.
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) {
    return SystemErrorMessage(static_cast<uint32_t>(hr) & 0xFFFFu);
  }
  return "";
}

}  // namespace plat
