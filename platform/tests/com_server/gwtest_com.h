// The interfaces and classes of the COM server the COM layer's tests
// build (libgwtestcom.so): an item with properties and two methods, and a
// collection of items that enumerates them.
#pragma once

#include "platform/com/com_interfaces.h"

namespace gwtest {

using plat::BSTR;
using plat::CURRENCY;
using plat::HRESULT;

inline constexpr plat::GUID LIBID_gwtest = {
    0x0E752CA2, 0x5A45, 0x47E1, {0x86, 0xB7, 0xC8, 0x1E, 0xE4, 0xCE, 0x99, 0x1C}};
inline constexpr plat::IID IID_IGwItem = {0xA250D814, 0x94A1, 0x4655, {0xBF, 0x93, 0x61, 0x9E, 0xFF, 0x58, 0x2C, 0x78}};
inline constexpr plat::CLSID CLSID_GwItem = {
    0x8927BB97, 0x06B7, 0x4F8D, {0xAD, 0x42, 0x5B, 0xAB, 0xBB, 0x2A, 0x5D, 0xC5}};
inline constexpr plat::IID IID_IGwItems = {
    0xAF096BA7, 0xBAA8, 0x43A3, {0x83, 0x1C, 0x5C, 0x79, 0x74, 0x77, 0xCE, 0x82}};
inline constexpr plat::CLSID CLSID_GwItems = {
    0x934E4F16, 0x1AB0, 0x4789, {0xB2, 0xEE, 0x91, 0x77, 0x18, 0xE6, 0x6B, 0x10}};
inline constexpr plat::IID IID_IGwLearner = {
    0x5B0C2E41, 0x7A3D, 0x4C8E, {0x9F, 0x12, 0x3D, 0x6A, 0x8B, 0x47, 0xE2, 0x19}};
inline constexpr plat::CLSID CLSID_GwLearner = {
    0xC47E91A3, 0x2D58, 0x4B06, {0xA1, 0x7C, 0x0E, 0x93, 0x5F, 0x28, 0xB4, 0x6D}};

// Dispatch ids: 1 Name, 2 Value, 3 Amount, 4 Raise, 5 Describe.
struct IGwItem : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IGwItem;
  using Base = plat::IDispatch;

  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT get_Value(int32_t* value) = 0;
  virtual HRESULT put_Value(int32_t value) = 0;
  virtual HRESULT get_Amount(CURRENCY* value) = 0;
  virtual HRESULT put_Amount(CURRENCY value) = 0;
  // Fails with `message`: E_UNEXPECTED for code 0, else with that code.
  virtual HRESULT Raise(BSTR message, int32_t code) = 0;
  // "<prefix>:<Name>:<count>".
  virtual HRESULT Describe(BSTR prefix, int32_t count, BSTR* result) = 0;

 protected:
  ~IGwItem() = default;
};

// Dispatch ids: 1 Count, 2 Item (default collection element), 3 _NewEnum
// (hidden), 4 Add. The object is its own IEnumVARIANT: _NewEnum resets the
// position and hands out the object, Clone hands out the object again, so
// all of them share one position.
struct IGwItems : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IGwItems;
  using Base = plat::IDispatch;

  virtual HRESULT get_Count(int32_t* value) = 0;
  // Fails with "List index out of bounds (<index>)" outside 0..Count-1.
  virtual HRESULT Item(int32_t index, IGwItem** result) = 0;
  virtual HRESULT get__NewEnum(plat::IUnknown** value) = 0;
  virtual HRESULT Add(BSTR name, int32_t value, IGwItem** result) = 0;

 protected:
  ~IGwItems() = default;
};

// Dispatch id 1 Learn. The object has run-time members
// (plat::RuntimeMembers): Learn(name, count) gives it a method `name` (any
// case) of `count` text parameters whose result is "<name>(<arg>,...)"; a
// member learnt as "Fail" fails with its first argument as the message.
// "Learn" itself cannot be learnt over: the table's member wins.
struct IGwLearner : plat::IDispatch {
  static constexpr const plat::IID& kIid = IID_IGwLearner;
  using Base = plat::IDispatch;

  virtual HRESULT Learn(BSTR name, int32_t count) = 0;

 protected:
  ~IGwLearner() = default;
};

}  // namespace gwtest
