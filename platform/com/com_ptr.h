// ComPtr: the owner of one interface reference.
//
//   plat::ComPtr<IFoo> foo;
//   hr = plat::CoCreateInstance(CLSID_Foo, nullptr, CLSCTX_INPROC_SERVER, IFoo::kIid, foo.PutVoid());
//   plat::ComPtr<IDispatch> dispatch;
//   hr = foo.As(&dispatch);
//
// Constructing from a raw pointer adds a reference (the pointer stays the
// caller's); Attach takes over one the caller already holds. The reference
// is released when the owner goes or gets another.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/com_interfaces.h"

namespace plat {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(other.Detach()) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over the caller's reference on `object`.
  static ComPtr Attach(T* object) {
    ComPtr owner;
    owner.object_ = object;
    return owner;
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the reference held and gives the place for an out parameter.
  T** Put() {
    Reset();
    return &object_;
  }
  // Put() for calls that take a void** (QueryInterface, CoCreateInstance).
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Hands the reference over to the caller.
  T* Detach() { return std::exchange(object_, nullptr); }

  void Reset() {
    if (T* object = Detach()) object->Release();
  }

  // QueryInterface for U (an interface naming its kIid) into *other.
  template <class U>
  HRESULT As(ComPtr<U>* other) const {
    if (object_ == nullptr) return E_POINTER;
    return object_->QueryInterface(U::kIid, other->PutVoid());
  }

 private:
  T* object_ = nullptr;
};

}  // namespace plat
