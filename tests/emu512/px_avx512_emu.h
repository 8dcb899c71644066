// A plain C++ model of the AVX-512 intrinsics that the AVX-512 rows use,
// forced into a build of those rows' own source files without the AVX-512
// flags (-include), so that their code runs, and is compared with the plain
// rows, on CPUs without AVX-512. Every intrinsic is written from its
// definition, element by element, and works within 128-bit lanes where the
// instruction does.
//
// Masked loads read only the bytes of their mask and masked stores write
// only those, as the instructions do (which do not fault on the others): a
// guard page after a row catches an access past its end, and a read-only
// page a store to a byte the mask should have left out.
#ifndef PX_TESTS_AVX512_EMU_H
#define PX_TESTS_AVX512_EMU_H

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__AVX512F__)
#error "px_avx512_emu.h models AVX-512 for builds without it"
#endif

namespace pxemu512 {

template <typename T>
struct Lanes {
  static constexpr int kN = static_cast<int>(64 / sizeof(T));
  T v[64 / sizeof(T)];
};

template <typename T, typename V>
inline Lanes<T> Get(const V &x) {
  Lanes<T> r;
  memcpy(r.v, &x, 64);
  return r;
}

template <typename V, typename T>
inline V Put(const Lanes<T> &r) {
  V x;
  memcpy(&x, r.v, 64);
  return x;
}

template <typename T, typename Op>
inline __m512i Map2(__m512i a, __m512i b, Op op) {
  const Lanes<T> x = Get<T>(a), y = Get<T>(b);
  Lanes<T> r;
  for (int i = 0; i < Lanes<T>::kN; ++i) r.v[i] = static_cast<T>(op(x.v[i], y.v[i]));
  return Put<__m512i>(r);
}

template <typename T, typename Op>
inline __m512i Map1(__m512i a, Op op) {
  const Lanes<T> x = Get<T>(a);
  Lanes<T> r;
  for (int i = 0; i < Lanes<T>::kN; ++i) r.v[i] = static_cast<T>(op(x.v[i]));
  return Put<__m512i>(r);
}

// Zeroes the elements of T whose bit in k is clear.
template <typename T, typename V>
inline V MaskZ(uint64_t k, V a) {
  Lanes<T> r = Get<T>(a);
  for (int i = 0; i < Lanes<T>::kN; ++i)
    if (!(k >> i & 1)) r.v[i] = 0;
  return Put<V>(r);
}

template <typename T>
inline T Saturate(int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The low (hi = false) or high half of each 128-bit lane of a and b,
// interleaved element by element.
template <typename T>
inline __m512i Unpack(__m512i a, __m512i b, bool hi) {
  const Lanes<T> x = Get<T>(a), y = Get<T>(b);
  Lanes<T> r;
  constexpr int kLane = 16 / static_cast<int>(sizeof(T));
  for (int lane = 0; lane < 4; ++lane)
    for (int i = 0; i < kLane / 2; ++i) {
      const int from = lane * kLane + i + (hi ? kLane / 2 : 0);
      r.v[lane * kLane + 2 * i] = x.v[from];
      r.v[lane * kLane + 2 * i + 1] = y.v[from];
    }
  return Put<__m512i>(r);
}

// Per 128-bit lane: the elements of a saturated to Out, then those of b.
template <typename In, typename Out>
inline __m512i Pack(__m512i a, __m512i b) {
  const Lanes<In> x = Get<In>(a), y = Get<In>(b);
  Lanes<Out> r;
  constexpr int kIn = 16 / static_cast<int>(sizeof(In));
  for (int lane = 0; lane < 4; ++lane)
    for (int i = 0; i < kIn; ++i) {
      r.v[lane * 2 * kIn + i] = Saturate<Out>(x.v[lane * kIn + i]);
      r.v[lane * 2 * kIn + kIn + i] = Saturate<Out>(y.v[lane * kIn + i]);
    }
  return Put<__m512i>(r);
}

template <typename T, typename Op>
inline uint64_t Compare(__m512i a, __m512i b, Op op) {
  const Lanes<T> x = Get<T>(a), y = Get<T>(b);
  uint64_t k = 0;
  for (int i = 0; i < Lanes<T>::kN; ++i)
    if (op(x.v[i], y.v[i])) k |= uint64_t{1} << i;
  return k;
}

template <typename Op>
inline __m512 MapF(__m512 a, __m512 b, Op op) {
  const Lanes<float> x = Get<float>(a), y = Get<float>(b);
  Lanes<float> r;
  for (int i = 0; i < 16; ++i) r.v[i] = op(x.v[i], y.v[i]);
  return Put<__m512>(r);
}

// vcvttps2dq: truncation; NaN and values out of range give INT32_MIN.
inline int32_t Truncate(float f) {
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

inline __m512i loadu_si512(const void *p) {
  __m512i v;
  memcpy(&v, p, 64);
  return v;
}
inline void storeu_si512(void *p, __m512i v) { memcpy(p, &v, 64); }
inline __m512i maskz_loadu_epi8(uint64_t k, const void *p) {
  Lanes<uint8_t> r;
  const auto *src = static_cast<const volatile uint8_t *>(p);
  for (int i = 0; i < 64; ++i) r.v[i] = (k >> i & 1) ? src[i] : 0;
  return Put<__m512i>(r);
}
inline void mask_storeu_epi8(void *p, uint64_t k, __m512i v) {
  const Lanes<uint8_t> x = Get<uint8_t>(v);
  auto *dst = static_cast<volatile uint8_t *>(p);
  for (int i = 0; i < 64; ++i)
    if (k >> i & 1) dst[i] = x.v[i];
}

inline __m512i setzero_si512() { return Put<__m512i>(Lanes<uint8_t>{}); }
inline __m512 setzero_ps() { return Put<__m512>(Lanes<float>{}); }
template <typename T>
inline __m512i Splat(T v) {
  Lanes<T> r;
  for (T &e : r.v) e = v;
  return Put<__m512i>(r);
}
inline __m512i set1_epi8(char v) { return Splat<int8_t>(static_cast<int8_t>(v)); }
inline __m512i set1_epi16(short v) { return Splat<int16_t>(v); }
inline __m512i set1_epi32(int v) { return Splat<int32_t>(v); }
inline __m512 set1_ps(float v) {
  Lanes<float> r;
  for (float &e : r.v) e = v;
  return Put<__m512>(r);
}
inline __m512i maskz_broadcast_i32x4(uint16_t k, __m128i v) {
  Lanes<uint8_t> r;
  for (int lane = 0; lane < 4; ++lane) memcpy(r.v + 16 * lane, &v, 16);
  return MaskZ<int32_t>(k, Put<__m512i>(r));
}
inline __m512i maskz_mov_epi16(uint32_t k, __m512i a) { return MaskZ<int16_t>(k, a); }
inline __m512i movm_epi8(uint64_t k) {
  Lanes<uint8_t> r;
  for (int i = 0; i < 64; ++i) r.v[i] = (k >> i & 1) ? 0xFF : 0;
  return Put<__m512i>(r);
}
inline uint64_t movepi8_mask(__m512i a) {
  return Compare<int8_t>(a, a, [](int8_t x, int8_t) { return x < 0; });
}

inline __m512i and_si512(__m512i a, __m512i b) {
  return Map2<uint64_t>(a, b, [](uint64_t x, uint64_t y) { return x & y; });
}
inline __m512i adds_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](int x, int y) { return Saturate<uint8_t>(x + y); });
}
inline __m512i subs_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](int x, int y) { return Saturate<uint8_t>(x - y); });
}
inline __m512i max_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](int x, int y) { return x > y ? x : y; });
}
inline __m512i min_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](int x, int y) { return x < y ? x : y; });
}
inline uint64_t cmpeq_epi8_mask(__m512i a, __m512i b) {
  return Compare<uint8_t>(a, b, [](uint8_t x, uint8_t y) { return x == y; });
}
inline uint32_t cmpneq_epi16_mask(__m512i a, __m512i b) {
  return static_cast<uint32_t>(Compare<int16_t>(a, b, [](int16_t x, int16_t y) { return x != y; }));
}
inline uint32_t test_epi16_mask(__m512i a, __m512i b) {
  return static_cast<uint32_t>(
      Compare<uint16_t>(a, b, [](uint16_t x, uint16_t y) { return (x & y) != 0; }));
}

inline __m512i unpacklo_epi8(__m512i a, __m512i b) { return Unpack<uint8_t>(a, b, false); }
inline __m512i unpackhi_epi8(__m512i a, __m512i b) { return Unpack<uint8_t>(a, b, true); }
inline __m512i unpacklo_epi16(__m512i a, __m512i b) { return Unpack<uint16_t>(a, b, false); }
inline __m512i unpackhi_epi16(__m512i a, __m512i b) { return Unpack<uint16_t>(a, b, true); }
inline __m512i maskz_unpacklo_epi32(uint16_t k, __m512i a, __m512i b) {
  return MaskZ<int32_t>(k, Unpack<uint32_t>(a, b, false));
}
inline __m512i maskz_unpackhi_epi32(uint16_t k, __m512i a, __m512i b) {
  return MaskZ<int32_t>(k, Unpack<uint32_t>(a, b, true));
}
inline __m512i maskz_unpacklo_epi64(uint8_t k, __m512i a, __m512i b) {
  return MaskZ<int64_t>(k, Unpack<uint64_t>(a, b, false));
}
inline __m512i maskz_unpackhi_epi64(uint8_t k, __m512i a, __m512i b) {
  return MaskZ<int64_t>(k, Unpack<uint64_t>(a, b, true));
}

inline __m512i shuffle_epi8(__m512i a, __m512i index) {
  const Lanes<uint8_t> x = Get<uint8_t>(a), s = Get<uint8_t>(index);
  Lanes<uint8_t> r;
  for (int i = 0; i < 64; ++i) r.v[i] = (s.v[i] & 0x80) ? 0 : x.v[(i & ~15) | (s.v[i] & 15)];
  return Put<__m512i>(r);
}
inline __m512i maskz_shuffle_epi32(uint16_t k, __m512i a, int imm) {
  const Lanes<uint32_t> x = Get<uint32_t>(a);
  Lanes<uint32_t> r;
  for (int i = 0; i < 16; ++i) r.v[i] = x.v[(i & ~3) | (imm >> (2 * (i & 3)) & 3)];
  return MaskZ<int32_t>(k, Put<__m512i>(r));
}

inline __m512i mulhi_epu16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return (x * y) >> 16; });
}
inline __m512i mulhi_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int32_t x, int32_t y) { return (x * y) >> 16; });
}
inline __m512i madd_epi16(__m512i a, __m512i b) {
  const Lanes<int16_t> x = Get<int16_t>(a), y = Get<int16_t>(b);
  Lanes<int32_t> r;
  for (int i = 0; i < 16; ++i) {
    const int64_t sum = int64_t{x.v[2 * i]} * y.v[2 * i] + int64_t{x.v[2 * i + 1]} * y.v[2 * i + 1];
    r.v[i] = static_cast<int32_t>(static_cast<uint32_t>(sum));  // wraps as the instruction does
  }
  return Put<__m512i>(r);
}
inline __m512i add_epi16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return x + y; });
}
inline __m512i sub_epi16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return x - y; });
}
inline __m512i adds_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int32_t x, int32_t y) { return Saturate<int16_t>(x + y); });
}
inline __m512i max_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int16_t x, int16_t y) { return x > y ? x : y; });
}
inline __m512i min_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int16_t x, int16_t y) { return x < y ? x : y; });
}
inline __m512i add_epi32(__m512i a, __m512i b) {
  return Map2<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return x + y; });
}
inline __m512i sub_epi32(__m512i a, __m512i b) {
  return Map2<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return x - y; });
}
inline __m512i add_epi64(__m512i a, __m512i b) {
  return Map2<uint64_t>(a, b, [](uint64_t x, uint64_t y) { return x + y; });
}

// Shifts by counts above the element's width give 0 (logical) or the sign
// (arithmetic), as the instructions do.
inline __m512i srai_epi16(__m512i a, int s) {
  return Map1<int16_t>(a, [s](int16_t x) { return x >> (s > 15 ? 15 : s); });
}
inline __m512i srli_epi16(__m512i a, int s) {
  return Map1<uint16_t>(a, [s](uint32_t x) { return s > 15 ? 0u : x >> s; });
}
inline __m512i slli_epi16(__m512i a, int s) {
  return Map1<uint16_t>(a, [s](uint32_t x) { return s > 15 ? 0u : x << s; });
}
inline __m512i maskz_srli_epi32(uint16_t k, __m512i a, int s) {
  return MaskZ<int32_t>(k, Map1<uint32_t>(a, [s](uint32_t x) { return s > 31 ? 0u : x >> s; }));
}
inline __m512i maskz_slli_epi32(uint16_t k, __m512i a, int s) {
  return MaskZ<int32_t>(k, Map1<uint32_t>(a, [s](uint32_t x) { return s > 31 ? 0u : x << s; }));
}
inline __m512i maskz_srai_epi32(uint16_t k, __m512i a, int s) {
  return MaskZ<int32_t>(k, Map1<int32_t>(a, [s](int32_t x) { return x >> (s > 31 ? 31 : s); }));
}

inline __m512i packus_epi16(__m512i a, __m512i b) { return Pack<int16_t, uint8_t>(a, b); }
inline __m512i packs_epi32(__m512i a, __m512i b) { return Pack<int32_t, int16_t>(a, b); }

inline __m512 maskz_cvtepi32_ps(uint16_t k, __m512i a) {
  const Lanes<int32_t> x = Get<int32_t>(a);
  Lanes<float> r;
  for (int i = 0; i < 16; ++i) r.v[i] = static_cast<float>(x.v[i]);
  return MaskZ<float>(k, Put<__m512>(r));
}
inline __m512i maskz_cvttps_epi32(uint16_t k, __m512 a) {
  const Lanes<float> x = Get<float>(a);
  Lanes<int32_t> r;
  for (int i = 0; i < 16; ++i) r.v[i] = Truncate(x.v[i]);
  return MaskZ<int32_t>(k, Put<__m512i>(r));
}
inline __m512 add_ps(__m512 a, __m512 b) {
  return MapF(a, b, [](float x, float y) { return x + y; });
}
inline __m512 mul_ps(__m512 a, __m512 b) {
  return MapF(a, b, [](float x, float y) { return x * y; });
}
inline __m512 div_ps(__m512 a, __m512 b) {
  return MapF(a, b, [](float x, float y) { return x / y; });
}
// vmaxps / vminps: the second operand unless the first compares greater
// (less), so a NaN in either gives the second.
inline __m512 maskz_max_ps(uint16_t k, __m512 a, __m512 b) {
  return MaskZ<float>(k, MapF(a, b, [](float x, float y) { return x > y ? x : y; }));
}
inline __m512 maskz_min_ps(uint16_t k, __m512 a, __m512 b) {
  return MaskZ<float>(k, MapF(a, b, [](float x, float y) { return x < y ? x : y; }));
}
// Only the rounding toward zero without a scale is modelled.
inline __m512 maskz_roundscale_ps(uint16_t k, __m512 a, int imm) {
  const Lanes<float> x = Get<float>(a);
  Lanes<float> r;
  for (int i = 0; i < 16; ++i) r.v[i] = (imm & 0xF3) == 3 ? std::trunc(x.v[i]) : std::nanf("");
  return MaskZ<float>(k, Put<__m512>(r));
}

}  // namespace pxemu512

// Some compilers' headers make some of the names macros themselves.
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 pxemu512::loadu_si512
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 pxemu512::storeu_si512
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8 pxemu512::maskz_loadu_epi8
#undef _mm512_mask_storeu_epi8
#define _mm512_mask_storeu_epi8 pxemu512::mask_storeu_epi8
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 pxemu512::setzero_si512
#undef _mm512_setzero_ps
#define _mm512_setzero_ps pxemu512::setzero_ps
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 pxemu512::set1_epi8
#undef _mm512_set1_epi16
#define _mm512_set1_epi16 pxemu512::set1_epi16
#undef _mm512_set1_epi32
#define _mm512_set1_epi32 pxemu512::set1_epi32
#undef _mm512_set1_ps
#define _mm512_set1_ps pxemu512::set1_ps
#undef _mm512_maskz_broadcast_i32x4
#define _mm512_maskz_broadcast_i32x4 pxemu512::maskz_broadcast_i32x4
#undef _mm512_maskz_mov_epi16
#define _mm512_maskz_mov_epi16 pxemu512::maskz_mov_epi16
#undef _mm512_movm_epi8
#define _mm512_movm_epi8 pxemu512::movm_epi8
#undef _mm512_movepi8_mask
#define _mm512_movepi8_mask pxemu512::movepi8_mask
#undef _mm512_and_si512
#define _mm512_and_si512 pxemu512::and_si512
#undef _mm512_adds_epu8
#define _mm512_adds_epu8 pxemu512::adds_epu8
#undef _mm512_subs_epu8
#define _mm512_subs_epu8 pxemu512::subs_epu8
#undef _mm512_max_epu8
#define _mm512_max_epu8 pxemu512::max_epu8
#undef _mm512_min_epu8
#define _mm512_min_epu8 pxemu512::min_epu8
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask pxemu512::cmpeq_epi8_mask
#undef _mm512_cmpneq_epi16_mask
#define _mm512_cmpneq_epi16_mask pxemu512::cmpneq_epi16_mask
#undef _mm512_test_epi16_mask
#define _mm512_test_epi16_mask pxemu512::test_epi16_mask
#undef _mm512_unpacklo_epi8
#define _mm512_unpacklo_epi8 pxemu512::unpacklo_epi8
#undef _mm512_unpackhi_epi8
#define _mm512_unpackhi_epi8 pxemu512::unpackhi_epi8
#undef _mm512_unpacklo_epi16
#define _mm512_unpacklo_epi16 pxemu512::unpacklo_epi16
#undef _mm512_unpackhi_epi16
#define _mm512_unpackhi_epi16 pxemu512::unpackhi_epi16
#undef _mm512_maskz_unpacklo_epi32
#define _mm512_maskz_unpacklo_epi32 pxemu512::maskz_unpacklo_epi32
#undef _mm512_maskz_unpackhi_epi32
#define _mm512_maskz_unpackhi_epi32 pxemu512::maskz_unpackhi_epi32
#undef _mm512_maskz_unpacklo_epi64
#define _mm512_maskz_unpacklo_epi64 pxemu512::maskz_unpacklo_epi64
#undef _mm512_maskz_unpackhi_epi64
#define _mm512_maskz_unpackhi_epi64 pxemu512::maskz_unpackhi_epi64
#undef _mm512_shuffle_epi8
#define _mm512_shuffle_epi8 pxemu512::shuffle_epi8
#undef _mm512_maskz_shuffle_epi32
#define _mm512_maskz_shuffle_epi32 pxemu512::maskz_shuffle_epi32
#undef _mm512_mulhi_epu16
#define _mm512_mulhi_epu16 pxemu512::mulhi_epu16
#undef _mm512_mulhi_epi16
#define _mm512_mulhi_epi16 pxemu512::mulhi_epi16
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 pxemu512::madd_epi16
#undef _mm512_add_epi16
#define _mm512_add_epi16 pxemu512::add_epi16
#undef _mm512_sub_epi16
#define _mm512_sub_epi16 pxemu512::sub_epi16
#undef _mm512_adds_epi16
#define _mm512_adds_epi16 pxemu512::adds_epi16
#undef _mm512_max_epi16
#define _mm512_max_epi16 pxemu512::max_epi16
#undef _mm512_min_epi16
#define _mm512_min_epi16 pxemu512::min_epi16
#undef _mm512_add_epi32
#define _mm512_add_epi32 pxemu512::add_epi32
#undef _mm512_sub_epi32
#define _mm512_sub_epi32 pxemu512::sub_epi32
#undef _mm512_add_epi64
#define _mm512_add_epi64 pxemu512::add_epi64
#undef _mm512_srai_epi16
#define _mm512_srai_epi16 pxemu512::srai_epi16
#undef _mm512_srli_epi16
#define _mm512_srli_epi16 pxemu512::srli_epi16
#undef _mm512_slli_epi16
#define _mm512_slli_epi16 pxemu512::slli_epi16
#undef _mm512_maskz_srli_epi32
#define _mm512_maskz_srli_epi32 pxemu512::maskz_srli_epi32
#undef _mm512_maskz_slli_epi32
#define _mm512_maskz_slli_epi32 pxemu512::maskz_slli_epi32
#undef _mm512_maskz_srai_epi32
#define _mm512_maskz_srai_epi32 pxemu512::maskz_srai_epi32
#undef _mm512_packus_epi16
#define _mm512_packus_epi16 pxemu512::packus_epi16
#undef _mm512_packs_epi32
#define _mm512_packs_epi32 pxemu512::packs_epi32
#undef _mm512_maskz_cvtepi32_ps
#define _mm512_maskz_cvtepi32_ps pxemu512::maskz_cvtepi32_ps
#undef _mm512_maskz_cvttps_epi32
#define _mm512_maskz_cvttps_epi32 pxemu512::maskz_cvttps_epi32
#undef _mm512_add_ps
#define _mm512_add_ps pxemu512::add_ps
#undef _mm512_mul_ps
#define _mm512_mul_ps pxemu512::mul_ps
#undef _mm512_div_ps
#define _mm512_div_ps pxemu512::div_ps
#undef _mm512_maskz_max_ps
#define _mm512_maskz_max_ps pxemu512::maskz_max_ps
#undef _mm512_maskz_min_ps
#define _mm512_maskz_min_ps pxemu512::maskz_min_ps
#undef _mm512_maskz_roundscale_ps
#define _mm512_maskz_roundscale_ps pxemu512::maskz_roundscale_ps

// The sources choose their AVX-512 code by these.
#define __AVX512F__ 1
#define __AVX512BW__ 1

#endif
