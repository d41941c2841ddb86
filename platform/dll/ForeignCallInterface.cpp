/*
 * Turns a list of CType values into a libffi call description once, in the constructor, and reuses
 * it for each Call. Call compares the arguments with the stored types, gives libffi an array of
 * pointers to their values, and copies the raw result into the union member that matches the
 * result type. If libffi refuses the prototype, prepared_ is null, which Ready reports and Call
 * answers with false.
 */
#include "platform/dll/ForeignCallInterface.h"

#include <ffi.h>

#include <algorithm>
#include <utility>

namespace corvane {

namespace platform {

namespace {

ffi_type* TypeOf(CType type) {
  // Indexed by the enumerator's value, so the entries must keep the order of CType.
  static ffi_type* const kTypes[] = {&ffi_type_sint32, &ffi_type_slong, &ffi_type_pointer,
                                     &ffi_type_float, &ffi_type_double};
  return kTypes[static_cast<int>(type)];
}

}  // namespace

struct ForeignCallInterface::Prepared {
  std::vector<ffi_type*> types;  // the interface points into this list
  ffi_cif cif;
};

ForeignCallInterface::ForeignCallInterface(std::vector<CType> arguments, CType result)
    : arguments_(std::move(arguments)), result_(result), prepared_(std::make_unique<Prepared>()) {
  prepared_->types.reserve(arguments_.size());
  for (CType t : arguments_) prepared_->types.push_back(TypeOf(t));
  if (ffi_prep_cif(&prepared_->cif, FFI_DEFAULT_ABI, unsigned(arguments_.size()), TypeOf(result_),
                   prepared_->types.data()) != FFI_OK)
    prepared_.reset();
}

ForeignCallInterface::~ForeignCallInterface() = default;

bool ForeignCallInterface::Ready() const {
  return prepared_ != nullptr;
}

// The counts are compared before std::equal, which reads as many elements of args as arguments_
// holds.
bool ForeignCallInterface::Fits(const ForeignValue* args, size_t count, CType result) const {
  return result == result_ && count == arguments_.size() &&
         std::equal(arguments_.begin(), arguments_.end(), args,
                    [](CType t, const ForeignValue& v) { return t == v.type; });
}

bool ForeignCallInterface::Call(void* function, const ForeignValue* args, size_t count,
                                ForeignValue* out) const {
  if (!prepared_ || !function || (count && !args) || !out || !Fits(args, count, result_))
    return false;
  // Every member of the union starts at the same address. Prototypes here take at most a
  // handful of arguments; the list lives on the stack.
  constexpr size_t kInPlace = 16;
  void* inPlace[kInPlace];
  std::vector<void*> many;
  void** values = inPlace;
  if (count > kInPlace) {
    many.resize(count);
    values = many.data();
  }
  // libffi wants the address of each argument, not its value, and reads through it by the prepared
  // type.
  for (size_t i = 0; i < count; ++i) values[i] = const_cast<int32_t*>(&args[i].i32);
  // Integer results smaller than a register come back widened to ffi_arg.
  union {
    ffi_arg integer;
    void* pointer;
    float f;
    double d;
    long l;
  } raw{};
  ffi_call(&prepared_->cif, FFI_FN(function), &raw, values);
  out->type = result_;
  switch (result_) {
    case CType::Int32:
      // Narrowing undoes the widening: an int32_t of -1 comes back with all bits set and is -1
      // again.
      out->i32 = int32_t(raw.integer);
      break;
    case CType::Long:
      out->l = raw.l;
      break;
    case CType::Pointer:
      out->p = raw.pointer;
      break;
    case CType::Float:
      out->f = raw.f;
      break;
    case CType::Double:
      out->d = raw.d;
      break;
  }
  return true;
}

}  // namespace platform

}  // namespace corvane
