// Holds one reference to a runtime object and gives it back when it goes.
#pragma once

#include <utility>

#include "platform/wmf/WMFormat.h"

namespace corvane {

template <class T>
class WMRef {
 public:
  WMRef() = default;
  ~WMRef() { Reset(); }
  WMRef(const WMRef& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  WMRef& operator=(const WMRef& other) {
    WMRef copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  WMRef(WMRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  WMRef& operator=(WMRef&& other) noexcept {
    WMRef taken(std::move(other));
    std::swap(p_, taken.p_);
    return *this;
  }

  // Takes over a reference the caller already owns.
  static WMRef Adopt(T* p) {
    WMRef ref;
    ref.p_ = p;
    return ref;
  }
  // Takes a reference of its own.
  static WMRef Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops what was held and lends the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // The object's interface `iid` as U, or empty when it has none.
  template <class U>
  WMRef<U> As(const GUID& iid) const {
    void* answer = nullptr;
    if (!p_ || FAILED(p_->QueryInterface(iid, &answer))) return {};
    return WMRef<U>::Adopt(static_cast<U*>(answer));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace corvane
