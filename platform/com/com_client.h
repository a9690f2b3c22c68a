// What a caller that works with exceptions (the system's folders) uses to
// create COM objects and call them late-bound. Failures raise EOleSysError
// or EOleException (platform/com/com_errors.h).
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/com/com_create.h"
#include "platform/com/com_error_info.h"
#include "platform/com/com_errors.h"
#include "platform/com/com_ptr.h"

namespace plat {

// A new object of `clsid` as its interface T, made in process through the
// registry (CoCreateInstance). Raises EOleSysError with the system's text
// ("Class not registered", "No such interface supported", ...) or, when the
// server's factory failed and said why, EOleException with its description.
template <class T>
ComPtr<T> CreateComObject(const CLSID& clsid) {
  ComPtr<T> object;
  SetErrorInfo(0, nullptr);  // only what this creation leaves counts
  SafeCallCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, T::kIid, object.PutVoid()));
  return object;
}

// A new object of the class of `prog_id` as IDispatch; an unknown ProgID
// raises EOleSysError "Invalid class string" (CO_E_CLASSSTRING).
ComPtr<IDispatch> CreateOleObject(std::string_view prog_id);

// Calls member `name` of `object` late-bound: GetIDsOfNames, then Invoke
// with `flags` (DISPATCH_METHOD, DISPATCH_PROPERTYGET, or
// DISPATCH_PROPERTYPUT with the value as the one argument) and `args` in
// their natural order. Returns the result (VT_EMPTY when there is none).
// An unknown name raises EOleSysError "Unknown name." with the name; a
// failure inside the member raises EOleException with its description;
// any other failure EOleSysError.
ComVariant OleInvoke(IDispatch* object, std::string_view name, WORD flags,
                     std::initializer_list<ComVariant> args = {});

}  // namespace plat
