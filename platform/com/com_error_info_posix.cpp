/*
 * Keeps one error record per thread and converts it to and from IErrorInfo objects. Setting reads
 * the whole object into a local record and only then stores it in the thread state; getting moves
 * the record into a new ErrorInfo and clears the thread. Because the data is copied out of the
 * caller's object, later changes to that object do not affect what the thread holds. The has_error
 * flag, not the content of the record, tells whether there is any information.
 */
#include "platform/com/com_error_info.h"

#include <new>

#include "platform/com/com_server.h"
#include "platform/com/com_utf16.h"
#include "platform/internal/com_thread_state.h"

namespace plat {

namespace {

using internal::ComErrorRecord;

// *out = a new BSTR of `text`.
HRESULT CopyOut(const std::u16string& text, BSTR* out) {
  // The caller owns the new BSTR and frees it; the record keeps its own text, so a getter can be
  // called repeatedly.
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// One piece of error information, to fill or to read.
class ErrorInfo : public ComObject<IErrorInfo, ICreateErrorInfo> {
 public:
  ErrorInfo() = default;
  explicit ErrorInfo(ComErrorRecord record) : record_(std::move(record)) {}

  HRESULT GetGUID(GUID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = record_.iid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return CopyOut(record_.source, source); }
  HRESULT GetDescription(BSTR* description) override { return CopyOut(record_.description, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return CopyOut(record_.help_file, help_file); }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (help_context == nullptr) return E_POINTER;
    *help_context = record_.help_context;
    return S_OK;
  }

  HRESULT SetGUID(const GUID& iid) override {
    record_.iid = iid;
    return S_OK;
  }
  // In the three text setters a null pointer empties the field. The new string is built before it
  // is assigned, so running out of memory leaves the old text in place.
  HRESULT SetSource(const OLECHAR* source) override { return Set(&record_.source, source); }
  HRESULT SetDescription(const OLECHAR* description) override { return Set(&record_.description, description); }
  HRESULT SetHelpFile(const OLECHAR* help_file) override { return Set(&record_.help_file, help_file); }
  HRESULT SetHelpContext(DWORD help_context) override {
    record_.help_context = help_context;
    return S_OK;
  }

 private:
  // Not through Guard, whose success would drop the thread's error
  // information that this object is often about to replace.
  static HRESULT Set(std::u16string* field, const OLECHAR* text) {
    try {
      *field = text != nullptr ? std::u16string(text) : std::u16string();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  ComErrorRecord record_;
};

// `info`'s texts as a record; the first failing call's HRESULT otherwise.
HRESULT ReadRecord(IErrorInfo* info, ComErrorRecord* record) {
  // These own the BSTRs the getters return and free them on every way out, including after a
  // failure halfway. The record gets copies of the texts, not views of them.
  ComBstr source, description, help_file;
  HRESULT hr = info->GetGUID(&record->iid);
  // Each step runs only if the one before succeeded, so `hr` ends up as the first failure. *record
  // may be partly filled then, and the caller must discard it.
  if (SUCCEEDED(hr)) hr = info->GetSource(source.Out());
  if (SUCCEEDED(hr)) hr = info->GetDescription(description.Out());
  if (SUCCEEDED(hr)) hr = info->GetHelpFile(help_file.Out());
  if (SUCCEEDED(hr)) hr = info->GetHelpContext(&record->help_context);
  if (FAILED(hr)) return hr;
  record->source = source.View();
  record->description = description.View();
  record->help_file = help_file.View();
  return S_OK;
}

void Store(ComErrorRecord record) {
  internal::ComThreadState* state = gw_com_thread_state();
  state->error = std::move(record);
  state->has_error = true;
}

void Drop() {
  internal::ComThreadState* state = gw_com_thread_state();
  // ComGuard comes here after each successful body, so the usual case of nothing to drop costs one
  // test of the flag.
  if (!state->has_error) return;
  state->has_error = false;
  state->error = {};
}

}  // namespace

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  if (info == nullptr) {
    Drop();
    return S_OK;
  }
  try {
    ComErrorRecord record;
    const HRESULT hr = ReadRecord(info, &record);
    // The thread's state is touched only once the record is complete, which is why a failing
    // getter or a failed allocation leaves the earlier information standing.
    if (SUCCEEDED(hr)) Store(std::move(record));
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (reserved != 0) return E_INVALIDARG;
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  internal::ComThreadState* state = gw_com_thread_state();
  if (!state->has_error) return S_FALSE;
  // If the allocation fails, the constructor argument is not evaluated and nothing is moved. Drop
  // then clears the thread either way, so the information is lost in that case; after a move it
  // also resets the emptied record and the flag.
  ErrorInfo* object = new (std::nothrow) ErrorInfo(std::move(state->error));
  Drop();
  if (object == nullptr) return E_OUTOFMEMORY;
  return object->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info));
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  ErrorInfo* object = new (std::nothrow) ErrorInfo();
  if (object == nullptr) return E_OUTOFMEMORY;
  return object->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(info));
}

HRESULT SetErrorInfoText(const IID& iid, std::string_view source, std::string_view description,
                         std::string_view help_file, DWORD help_context) noexcept {
  try {
    ComErrorRecord record;
    record.iid = iid;
    record.source = Utf16FromUtf8(source);
    record.description = Utf16FromUtf8(description);
    record.help_file = Utf16FromUtf8(help_file);
    record.help_context = help_context;
    Store(std::move(record));
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Unlike SetErrorInfo, this removes the earlier information on failure, so a caller cannot
    // mistake an older error's text for this one.
    Drop();
    return E_OUTOFMEMORY;
  }
}

}  // namespace plat
