// The PC's byte order, for the fields of its files: words and double words stored low byte first,
// read and written at a byte address, signed or not as the field is.
#pragma once

#include <cstdint>
#include <type_traits>

namespace pc {

template <class T>
T load_le(const uint8_t* p) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 2 || sizeof(T) == 4));
    std::make_unsigned_t<T> v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        v = static_cast<decltype(v)>(v | static_cast<decltype(v)>(p[i]) << (8 * i));
    return static_cast<T>(v);
}

template <class T>
void store_le(uint8_t* p, T value) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 2 || sizeof(T) == 4));
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (unsigned i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace pc
