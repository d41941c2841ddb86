#include "platform/dll/ForeignCall.h"

#include <ffi.h>

#include <vector>

namespace corvane {

namespace platform {

namespace {

ffi_type* TypeOf(CType type) {
  static ffi_type* const kTypes[] = {&ffi_type_sint32, &ffi_type_slong, &ffi_type_pointer,
                                     &ffi_type_float, &ffi_type_double};
  return kTypes[static_cast<int>(type)];
}

}  // namespace

bool CallForeign(void* function, const ForeignValue* args, size_t count, CType result,
                 ForeignValue* out) {
  if (!function || (count && !args) || !out) return false;
  std::vector<ffi_type*> types(count);
  std::vector<void*> values(count);
  for (size_t i = 0; i < count; ++i) {
    types[i] = TypeOf(args[i].type);
    // Every member of the union starts at the same address.
    values[i] = const_cast<int32_t*>(&args[i].i32);
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(count), TypeOf(result), types.data()) != FFI_OK)
    return false;
  // Integer results smaller than a register come back widened to ffi_arg.
  union {
    ffi_arg integer;
    void* pointer;
    float f;
    double d;
    long l;
  } raw{};
  ffi_call(&cif, FFI_FN(function), &raw, values.data());
  out->type = result;
  switch (result) {
    case CType::Int32:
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
