// Reference counting and interface lookup shared by the runtime's objects.
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/wmf/WMFormat.h"

namespace corvane {

namespace platform::wmf {

// An object implementing the given interfaces; it starts with one reference, owned by
// whoever created it, and goes with the last Release.
template <class... Interfaces>
class WMObject : public Interfaces... {
 public:
  WMObject(const WMObject&) = delete;
  WMObject& operator=(const WMObject&) = delete;

  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  WMObject() = default;
  ~WMObject() override = default;

  // One interface the object answers: its identifier and the pointer handed out for it.
  struct Answer {
    const GUID& iid;
    void* pointer;
  };
  HRESULT AnswerFrom(const GUID& riid, void** ppv, std::initializer_list<Answer> answers) {
    if (!ppv) return E_POINTER;
    for (const Answer& a : answers) {
      if (a.iid == riid) {
        AddRef();
        *ppv = a.pointer;
        return S_OK;
      }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

}  // namespace platform::wmf

}  // namespace corvane
