// The thread's error information: what the last failed COM method had to
// say about its failure (a description, the interface and source, help).
//
// A failing method of the layer's servers leaves it (platform/com/com_guard.h)
// and a guarded method that succeeds drops it; a caller reads it right
// after a failed call, before any other COM call on the thread. Every
// module of the process shares it (platform/internal/com_thread_state.h)
// when the program is linked as platform/com/com_create.h says.
// It is copied in and out as plain data, so an IErrorInfo object passed
// here stays its caller's and one handed out belongs to the module that
// asked.
#pragma once

#include <string_view>

#include "platform/com/com_interfaces.h"

namespace plat {

// Makes what `info` says the thread's error information (nullptr drops
// it). E_INVALIDARG for a non-zero `reserved`; a failure of one of `info`'s
// methods is returned and leaves the thread's information as it was.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);

// Hands the thread's error information out as a new object and drops it
// from the thread: S_OK, or S_FALSE with *info null when there is none.
// E_INVALIDARG for a non-zero `reserved`, E_POINTER for a null `info`.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// A new, empty error information object to fill through ICreateErrorInfo
// and hand to SetErrorInfo (it offers IErrorInfo too).
HRESULT CreateErrorInfo(ICreateErrorInfo** info);

// SetErrorInfo with the texts given as UTF-8. S_OK, or E_OUTOFMEMORY with
// the thread's information dropped.
HRESULT SetErrorInfoText(const IID& iid, std::string_view source, std::string_view description,
                         std::string_view help_file = "", DWORD help_context = 0) noexcept;

}  // namespace plat
