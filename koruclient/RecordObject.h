// The base of the four record-like result classes: a COM object that keeps
// one record (ResultRecords.h) and serves each field as a property.
//
// A get accessor hands out the field's value; for text a new BSTR the
// caller frees, written over the out variable without reading it, as COM
// out parameters are. A put accessor stores the value given, for text a
// copy in UTF-8. Values are never checked: any value can be put. Every
// accessor answers S_OK, E_POINTER for a null out pointer, or what the
// guard gives when memory runs out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "koruclient/core/CurrencyText.h"
#include "platform/com/com_bstr.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"

namespace koruclient {

template <class Record, class Interface, const plat::DispInterface& desc>
class TRecordObject : public plat::ComObject<plat::DualInterface<Interface, desc>> {
 public:
  TRecordObject() = default;
  explicit TRecordObject(Record record) : fRecord(std::move(record)) {}

  const Record& Data() const { return fRecord; }

 protected:
  plat::HRESULT GetField(int32_t Record::*field, int32_t* Value) {
    if (Value == nullptr) return plat::E_POINTER;
    *Value = fRecord.*field;
    return plat::S_OK;
  }
  plat::HRESULT PutField(int32_t Record::*field, int32_t Value) {
    fRecord.*field = Value;
    return plat::S_OK;
  }

  plat::HRESULT GetField(TCurrency Record::*field, plat::CURRENCY* Value) {
    if (Value == nullptr) return plat::E_POINTER;
    Value->int64 = fRecord.*field;
    return plat::S_OK;
  }
  plat::HRESULT PutField(TCurrency Record::*field, plat::CURRENCY Value) {
    fRecord.*field = Value.int64;
    return plat::S_OK;
  }

  plat::HRESULT GetField(std::string Record::*field, plat::BSTR* Value) {
    if (Value == nullptr) return plat::E_POINTER;
    *Value = nullptr;
    return this->Guard([&] { *Value = plat::ComBstr(std::string_view(fRecord.*field)).Detach(); });
  }
  plat::HRESULT PutField(std::string Record::*field, plat::BSTR Value) {
    return this->Guard([&] { fRecord.*field = plat::Utf8FromBstr(Value); });
  }

 private:
  Record fRecord;
};

}  // namespace koruclient
