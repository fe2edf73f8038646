// Bit helpers for the primer words, written once for both widths: uint64_t and
// unsigned __int128. Shifts by the full width or more give 0 instead of being
// undefined, so callers can shift by a primer length without a special case.
#pragma once

#include <cstdint>
#include <type_traits>

using u128 = unsigned __int128;

template <class W>
inline constexpr int word_bits = static_cast<int>(sizeof(W) * 8);

template <class W>
constexpr int popcount(W w) {
  if constexpr (sizeof(W) == 16)
    return __builtin_popcountll(static_cast<uint64_t>(w)) + __builtin_popcountll(static_cast<uint64_t>(w >> 64));
  else
    return __builtin_popcountll(w);
}

// Index of the highest set bit, -1 for 0.
template <class W>
constexpr int highest_bit(W w) {
  if constexpr (sizeof(W) == 16) {
    uint64_t hi = static_cast<uint64_t>(w >> 64);
    if (hi) return 127 - __builtin_clzll(hi);
    uint64_t lo = static_cast<uint64_t>(w);
    return lo ? 63 - __builtin_clzll(lo) : -1;
  } else {
    return w ? 63 - __builtin_clzll(w) : -1;
  }
}

// Index of the lowest set bit, -1 for 0.
template <class W>
constexpr int lowest_bit(W w) {
  if constexpr (sizeof(W) == 16) {
    uint64_t lo = static_cast<uint64_t>(w);
    if (lo) return __builtin_ctzll(lo);
    uint64_t hi = static_cast<uint64_t>(w >> 64);
    return hi ? 64 + __builtin_ctzll(hi) : -1;
  } else {
    return w ? __builtin_ctzll(w) : -1;
  }
}

template <class W>
constexpr W shl(W w, int n) {
  return (n >= word_bits<W> || n < 0) ? W(0) : W(w << n);
}

template <class W>
constexpr W shr(W w, int n) {
  return (n >= word_bits<W> || n < 0) ? W(0) : W(w >> n);
}

// Bits 0 to n-1 set.
template <class W>
constexpr W low_mask(int n) {
  return n >= word_bits<W> ? ~W(0) : n <= 0 ? W(0) : W((W(1) << n) - 1);
}

constexpr uint64_t reverse64(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return __builtin_bswap64(x);
}

template <class W>
constexpr W reverse_word(W w) {
  if constexpr (sizeof(W) == 16)
    return (W(reverse64(static_cast<uint64_t>(w))) << 64) | reverse64(static_cast<uint64_t>(w >> 64));
  else
    return reverse64(w);
}

// Bits 0 to len-1 written in reverse order; bits from len up are dropped.
template <class W>
constexpr W reverse_low(W w, int len) {
  if (len <= 0) return W(0);
  return shr(reverse_word(w), word_bits<W> - len);
}
