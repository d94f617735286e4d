// Forced into every web compile: Emscripten's libc++ 13 lacks std::bit_cast,
// which the compiler itself provides.
#pragma once
#include <version>
#ifndef __cpp_lib_bit_cast
#include <bit>
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
