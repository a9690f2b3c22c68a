/*
 * Lets exception-based callers create an object from its ProgID and call its members by name,
 * turning failed HRESULTs into exceptions. Nothing is kept between calls, so each OleInvoke looks
 * the name up again before invoking it.
 */
#include "platform/com/com_client.h"

#include <iterator>
#include <vector>

namespace plat {

ComPtr<IDispatch> CreateOleObject(std::string_view prog_id) {
  CLSID clsid{};
  OleCheck(CLSIDFromProgID(prog_id, &clsid));
  return CreateComObject<IDispatch>(clsid);
}

ComVariant OleInvoke(IDispatch* object, std::string_view name, WORD flags, std::initializer_list<ComVariant> args) {
  if (object == nullptr) throw EOleSysError("", E_POINTER);
  const ComBstr wide(name);
  const OLECHAR* names[] = {wide.Get()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw EOleSysError(ComErrorMessage(hr) + " (" + std::string(name) + ")", hr);
  // Shallow copies, last argument first; the callee only reads them.
  std::vector<VARIANT> reversed;
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back(it->Get());
  DISPID named = DISPID_PROPERTYPUT;
  // A put has to label its new value DISPID_PROPERTYPUT. The reversal leaves that value, last in
  // args, at index 0, where the single named id applies: (index, value) is passed as {value,
  // index}.
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 && !reversed.empty();
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO excep{};
  ComVariant result;
  UINT arg_error = 0;
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.Out(), &excep, &arg_error);
  if (hr == DISP_E_EXCEPTION) {
    // Attach takes over the strings the callee allocated, so they are freed as the throw unwinds.
    const ComBstr source = ComBstr::Attach(excep.bstrSource);
    const ComBstr description = ComBstr::Attach(excep.bstrDescription);
    const ComBstr help_file = ComBstr::Attach(excep.bstrHelpFile);
    // With scode zero, the exception carries DISP_E_EXCEPTION itself.
    const HRESULT code = excep.scode != 0 ? excep.scode : hr;
    throw EOleException(description.Utf8(), code, source.Utf8(), help_file.Utf8(), excep.dwHelpContext);
  }
  OleCheck(hr);
  return result;
}

}  // namespace plat
