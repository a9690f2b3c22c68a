// ComGuard: the one guard of every COM method a server implements. Nothing
// thrown crosses a COM interface; the caller gets an HRESULT and the
// thread's error information instead:
//
//   HRESULT TFoo::get_Name(BSTR* value) {
//     return Guard([&] { *value = nullptr; ...; *value = name.Detach(); });
//   }
//
// (ComObject::Guard, platform/com/com_server.h, passes the object's interface
// and source.) The body returns void (S_OK) or an HRESULT.
//   - An EOleSysError or EOleException gives its own code (E_UNEXPECTED when
//     that is no failure code) and its message as the description, with
//     the exception's source, help file and context where it has them.
//   - Any other exception, std::bad_alloc included, gives E_UNEXPECTED with
//     its what() as the description.
//   - A body that returns a success code drops the thread's error
//     information, so none is left from calls it made and handled; one that
//     returns a failure code leaves what it set itself.
// The guard never throws: when even the error information cannot be made,
// the HRESULT still comes back.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/com/com_error_info.h"
#include "platform/com/com_errors.h"
#include "vcl/BoundaryGuard.h"

namespace plat {

// Sets the thread's error information for a failure of `iid` and returns
// the HRESULT to answer: `code` when it is a failure, else E_UNEXPECTED.
HRESULT ReportComFailure(HRESULT code, const IID& iid, std::string_view source, std::string_view description,
                         std::string_view help_file = "", DWORD help_context = 0) noexcept;

template <class Body>
HRESULT ComGuard(const IID& iid, std::string_view source, Body&& body) noexcept {
  return vcl::CatchAll(
      [&]() -> HRESULT {
        try {
          HRESULT hr = S_OK;
          if constexpr (std::is_void_v<decltype(body())>) {
            body();
          } else {
            hr = body();
          }
          if (SUCCEEDED(hr)) SetErrorInfo(0, nullptr);
          return hr;
        } catch (const EOleException& e) {
          return ReportComFailure(e.ErrorCode(), iid, e.Source().empty() ? source : e.Source(), e.what(),
                                  e.HelpFile(), e.HelpContext());
        } catch (const EOleSysError& e) {
          return ReportComFailure(e.ErrorCode(), iid, source, e.what());
        }
      },
      [&](const char* text) { return ReportComFailure(E_UNEXPECTED, iid, source, text); });
}

}  // namespace plat
