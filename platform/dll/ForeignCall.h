// Calling an export whose prototype is known only at run time, as the platform's C calling
// convention wants it: integers and addresses in general registers, floats in vector
// registers, the rest on the stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

namespace platform {

// The C type of one argument or result.
enum class CType { Int32, Long, Pointer, Float, Double };

struct ForeignValue {
  CType type = CType::Int32;
  union {
    int32_t i32;
    long l;
    void* p;
    float f;
    double d;
  };
  ForeignValue() : i32(0) {}
};

// Calls `function` with `count` arguments and stores its result of type `result` (Int32,
// Long or Pointer; Float and Double too) in `out`. False when the call could not be set up.
// Prepares the call afresh each time; ForeignCallInterface keeps one for repeated calls.
bool CallForeign(void* function, const ForeignValue* args, size_t count, CType result,
                 ForeignValue* out);

}  // namespace platform

}  // namespace corvane
