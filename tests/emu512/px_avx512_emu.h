// A plain C++ model of the AVX-512 intrinsics that the AVX-512 rows use,
// forced into a build of those rows' own source files without the AVX-512
// flags (-include), so that their code runs, and is compared with the plain
// rows, on CPUs without AVX-512.
//
// The real <immintrin.h> comes first: its vector and mask types are the
// ones the rows are written in, and it declares every intrinsic for its own
// target, so that a row calling one this model lacks fails to compile here
// (the compiler refuses to inline it into a file built without AVX-512)
// instead of running the real instruction. Then each intrinsic the rows use
// is made a name for its model, one block per intrinsic: the #undef (some
// compilers' headers make some of the names macros themselves), the model,
// the #define. A new intrinsic is one more such block.
//
// Every model is written from the instruction's definition, element by
// element, and works within 128-bit lanes where the instruction does:
// float and double steps are the same IEEE operations (with the same
// rounding, taken from MXCSR as the instructions take it), min and max
// return the second operand unless the first compares less (greater),
// truncating conversions give the integer-indefinite value 0x80000000 for a
// NaN or a value out of range, shift counts above the element's width give
// 0 (the sign for arithmetic shifts). Lanes the instruction leaves
// undefined get a value no row may rely on.
//
// Masked loads read only the bytes of their mask's set bits and masked
// stores write only those, as the instructions do (which do not fault on
// the others): a guard page after a row catches an access past its end, and
// a read-only page a store to a byte the mask should have left out.
#ifndef PX_TESTS_AVX512_EMU_H
#define PX_TESTS_AVX512_EMU_H

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__AVX512F__)
#error "px_avx512_emu.h models AVX-512 for builds without it"
#endif

namespace pxemu512 {

// The elements of a vector of kBytes bytes as an array of T.
template <typename T, size_t kBytes>
struct Lanes {
  static constexpr int kN = static_cast<int>(kBytes / sizeof(T));
  T v[kBytes / sizeof(T)];
};

template <typename T, typename V>
inline Lanes<T, sizeof(V)> Get(const V &x) {
  Lanes<T, sizeof(V)> r;
  memcpy(r.v, &x, sizeof(V));
  return r;
}

template <typename V, typename T, size_t kBytes>
inline V Put(const Lanes<T, kBytes> &r) {
  static_assert(sizeof(V) == kBytes, "the lanes fill the vector");
  V x;
  memcpy(&x, r.v, sizeof(V));
  return x;
}

// The vector V whose element i (of type T) is f(i). The helpers that most
// rows call often loop for themselves instead, which a build with the
// sanitizers, whose compiler inlines less, runs a few times faster.
template <typename T, typename V, typename F>
inline V Make(F f) {
  Lanes<T, sizeof(V)> r;
  for (int i = 0; i < Lanes<T, sizeof(V)>::kN; ++i) r.v[i] = static_cast<T>(f(i));
  return Put<V>(r);
}

// op on each element T of a (and b).
template <typename T, typename V, typename Op>
inline V Map1(V a, Op op) {
  auto x = Get<T>(a);
  for (T &e : x.v) e = static_cast<T>(op(e));
  return Put<V>(x);
}
template <typename T, typename V, typename Op>
inline V Map2(V a, V b, Op op) {
  auto x = Get<T>(a);
  const auto y = Get<T>(b);
  for (int i = 0; i < Lanes<T, sizeof(V)>::kN; ++i) x.v[i] = static_cast<T>(op(x.v[i], y.v[i]));
  return Put<V>(x);
}

// Bit i of the mask: pred(a[i], b[i]) over the elements T of a and b.
template <typename T, typename V, typename Pred>
inline uint64_t Compare(V a, V b, Pred pred) {
  const auto x = Get<T>(a), y = Get<T>(b);
  uint64_t k = 0;
  for (int i = 0; i < Lanes<T, sizeof(V)>::kN; ++i)
    if (pred(x.v[i], y.v[i])) k |= uint64_t{1} << i;
  return k;
}

inline bool Bit(uint64_t k, int i) { return (k >> i & 1) != 0; }

// The elements T of a whose bit in k is set, 0 elsewhere (zero-masking).
template <typename T, typename V>
inline V MaskZ(uint64_t k, V a) {
  auto x = Get<T>(a);
  for (int i = 0; i < Lanes<T, sizeof(V)>::kN; ++i)
    if (!Bit(k, i)) x.v[i] = T{0};
  return Put<V>(x);
}

// Element i of b where bit i of k is set, else of a.
template <typename T, typename V>
inline V Blend(uint64_t k, V a, V b) {
  const auto x = Get<T>(a), y = Get<T>(b);
  return Make<T, V>([&](int i) { return Bit(k, i) ? y.v[i] : x.v[i]; });
}

template <typename T>
inline T Saturate(int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The low (hi = false) or high half of each 128-bit lane of a and b,
// interleaved element by element: a's element, then b's.
template <typename T>
inline __m512i Unpack(__m512i a, __m512i b, bool hi) {
  const auto x = Get<T>(a), y = Get<T>(b);
  auto r = x;
  constexpr int kLane = 16 / static_cast<int>(sizeof(T));
  for (int lane = 0; lane < 4 * kLane; lane += kLane)
    for (int i = 0; i < kLane / 2; ++i) {
      const int from = lane + i + (hi ? kLane / 2 : 0);
      r.v[lane + 2 * i] = x.v[from];
      r.v[lane + 2 * i + 1] = y.v[from];
    }
  return Put<__m512i>(r);
}

// Per 128-bit lane: the elements of a saturated to Out, then those of b.
template <typename In, typename Out>
inline __m512i Pack(__m512i a, __m512i b) {
  const auto x = Get<In>(a), y = Get<In>(b);
  Lanes<Out, 64> r;
  constexpr int kIn = 16 / static_cast<int>(sizeof(In));
  for (int lane = 0; lane < 4; ++lane)
    for (int i = 0; i < kIn; ++i) {
      r.v[2 * kIn * lane + i] = Saturate<Out>(x.v[kIn * lane + i]);
      r.v[2 * kIn * lane + kIn + i] = Saturate<Out>(y.v[kIn * lane + i]);
    }
  return Put<__m512i>(r);
}

// Shifts by an immediate, whose count is its low 8 bits.
inline unsigned Count8(int imm) { return static_cast<unsigned>(imm) & 0xFF; }
template <typename T>
inline T ShiftLeft(T x, uint64_t count) {
  constexpr unsigned kBits = 8 * sizeof(T);
  return count >= kBits ? T{0} : static_cast<T>(x << count);
}
template <typename T>
inline T ShiftRight(T x, uint64_t count) {
  constexpr unsigned kBits = 8 * sizeof(T);
  return count >= kBits ? T{0} : static_cast<T>(x >> count);
}
// Arithmetic: a count above the width fills with the sign.
template <typename T>
inline T ShiftRightSigned(T x, uint64_t count) {
  constexpr unsigned kBits = 8 * sizeof(T);
  const int64_t wide = x;
  return static_cast<T>(wide >> (count >= kBits ? kBits - 1 : count));
}

// vcvttps2dq: truncation toward zero; a NaN or a value out of range gives
// the integer indefinite, INT32_MIN.
inline int32_t TruncateToInt32(float f) {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// The compare predicates of vcmpps: bits 0..3 pick the relation (bit 4,
// signalling or quiet, changes the exceptions raised, not the result).
template <typename T>
inline bool FloatPredicate(T a, T b, int predicate) {
  const bool unordered = std::isnan(a) || std::isnan(b);
  switch (predicate & 0xF) {
    case 0x0: return !unordered && a == b;    // EQ_OQ
    case 0x1: return !unordered && a < b;     // LT_OS
    case 0x2: return !unordered && a <= b;    // LE_OS
    case 0x3: return unordered;               // UNORD_Q
    case 0x4: return unordered || a != b;     // NEQ_UQ
    case 0x5: return unordered || !(a < b);   // NLT_US
    case 0x6: return unordered || !(a <= b);  // NLE_US
    case 0x7: return !unordered;              // ORD_Q
    case 0x8: return unordered || a == b;     // EQ_UQ
    case 0x9: return unordered || !(a >= b);  // NGE_US
    case 0xA: return unordered || !(a > b);   // NGT_US
    case 0xB: return false;                   // FALSE_OQ
    case 0xC: return !unordered && a != b;    // NEQ_OQ
    case 0xD: return !unordered && a >= b;    // GE_OS
    case 0xE: return !unordered && a > b;     // GT_OS
    default: return true;                     // TRUE_UQ
  }
}

// A model asked for a form it does not cover stops the test at once.
[[noreturn]] inline void NotModelled(const char *what) {
  std::fprintf(stderr, "px_avx512_emu.h: %s is not modelled\n", what);
  std::abort();
}

// What the lanes an instruction leaves undefined hold here.
constexpr float kUndefinedFloat = -12345.0f;

// ---- Loads and stores -------------------------------------------------

#undef _mm512_loadu_si512
inline __m512i _mm512_loadu_si512(void const *p) {
  __m512i v;
  memcpy(&v, p, sizeof v);
  return v;
}
#define _mm512_loadu_si512 pxemu512::_mm512_loadu_si512

#undef _mm512_storeu_si512
inline void _mm512_storeu_si512(void *p, __m512i v) { memcpy(p, &v, sizeof v); }
#define _mm512_storeu_si512 pxemu512::_mm512_storeu_si512

#undef _mm512_loadu_ps
inline __m512 _mm512_loadu_ps(void const *p) {
  __m512 v;
  memcpy(&v, p, sizeof v);
  return v;
}
#define _mm512_loadu_ps pxemu512::_mm512_loadu_ps

#undef _mm512_storeu_ps
inline void _mm512_storeu_ps(void *p, __m512 v) { memcpy(p, &v, sizeof v); }
#define _mm512_storeu_ps pxemu512::_mm512_storeu_ps

#undef _mm256_loadu_si256
inline __m256i _mm256_loadu_si256(__m256i const *p) {
  __m256i v;
  memcpy(&v, p, sizeof v);
  return v;
}
#define _mm256_loadu_si256 pxemu512::_mm256_loadu_si256

#undef _mm256_loadu_ps
inline __m256 _mm256_loadu_ps(float const *p) {
  __m256 v;
  memcpy(&v, p, sizeof v);
  return v;
}
#define _mm256_loadu_ps pxemu512::_mm256_loadu_ps

#undef _mm256_storeu_ps
inline void _mm256_storeu_ps(float *p, __m256 v) { memcpy(p, &v, sizeof v); }
#define _mm256_storeu_ps pxemu512::_mm256_storeu_ps

// vmovdqu8 with zero-masking: the bytes of set bits read, one at a time;
// the others neither read nor touched.
#undef _mm512_maskz_loadu_epi8
inline __m512i _mm512_maskz_loadu_epi8(__mmask64 k, void const *p) {
  const auto *src = static_cast<const volatile uint8_t *>(p);
  Lanes<uint8_t, 64> r;
  for (int i = 0; i < 64; ++i) r.v[i] = Bit(k, i) ? src[i] : uint8_t{0};
  return Put<__m512i>(r);
}
#define _mm512_maskz_loadu_epi8 pxemu512::_mm512_maskz_loadu_epi8

#undef _mm512_mask_storeu_epi8
inline void _mm512_mask_storeu_epi8(void *p, __mmask64 k, __m512i v) {
  const auto x = Get<uint8_t>(v);
  auto *dst = static_cast<volatile uint8_t *>(p);
  for (int i = 0; i < 64; ++i)
    if (Bit(k, i)) dst[i] = x.v[i];
}
#define _mm512_mask_storeu_epi8 pxemu512::_mm512_mask_storeu_epi8

// ---- Constants and broadcasts -----------------------------------------

#undef _mm512_setzero_si512
inline __m512i _mm512_setzero_si512() {
  return Make<uint8_t, __m512i>([](int) { return 0; });
}
#define _mm512_setzero_si512 pxemu512::_mm512_setzero_si512

#undef _mm512_setzero_ps
inline __m512 _mm512_setzero_ps() {
  return Make<float, __m512>([](int) { return 0.0f; });
}
#define _mm512_setzero_ps pxemu512::_mm512_setzero_ps

#undef _mm512_set1_epi8
inline __m512i _mm512_set1_epi8(char v) {
  return Make<int8_t, __m512i>([v](int) { return static_cast<int8_t>(v); });
}
#define _mm512_set1_epi8 pxemu512::_mm512_set1_epi8

#undef _mm512_set1_epi16
inline __m512i _mm512_set1_epi16(short v) {
  return Make<int16_t, __m512i>([v](int) { return v; });
}
#define _mm512_set1_epi16 pxemu512::_mm512_set1_epi16

#undef _mm512_set1_epi32
inline __m512i _mm512_set1_epi32(int v) {
  return Make<int32_t, __m512i>([v](int) { return v; });
}
#define _mm512_set1_epi32 pxemu512::_mm512_set1_epi32

#undef _mm512_set1_ps
inline __m512 _mm512_set1_ps(float v) {
  return Make<float, __m512>([v](int) { return v; });
}
#define _mm512_set1_ps pxemu512::_mm512_set1_ps

#undef _mm512_set1_pd
inline __m512d _mm512_set1_pd(double v) {
  return Make<double, __m512d>([v](int) { return v; });
}
#define _mm512_set1_pd pxemu512::_mm512_set1_pd

// Element 0 first.
#undef _mm512_setr_epi32
inline __m512i _mm512_setr_epi32(int e0, int e1, int e2, int e3, int e4, int e5, int e6, int e7,
                                 int e8, int e9, int e10, int e11, int e12, int e13, int e14,
                                 int e15) {
  const int32_t e[16] = {e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15};
  return Make<int32_t, __m512i>([&](int i) { return e[i]; });
}
#define _mm512_setr_epi32 pxemu512::_mm512_setr_epi32

#undef _mm512_setr_epi64
inline __m512i _mm512_setr_epi64(long long e0, long long e1, long long e2, long long e3,
                                 long long e4, long long e5, long long e6, long long e7) {
  const int64_t e[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
  return Make<int64_t, __m512i>([&](int i) { return e[i]; });
}
#define _mm512_setr_epi64 pxemu512::_mm512_setr_epi64

// The 128 bits of v in each 128-bit lane.
#undef _mm512_broadcast_i32x4
inline __m512i _mm512_broadcast_i32x4(__m128i v) {
  const auto x = Get<uint32_t>(v);
  return Make<uint32_t, __m512i>([&](int i) { return x.v[i % 4]; });
}
#define _mm512_broadcast_i32x4 pxemu512::_mm512_broadcast_i32x4

#undef _mm512_maskz_broadcast_i32x4
inline __m512i _mm512_maskz_broadcast_i32x4(__mmask16 k, __m128i v) {
  return MaskZ<uint32_t>(k, _mm512_broadcast_i32x4(v));
}
#define _mm512_maskz_broadcast_i32x4 pxemu512::_mm512_maskz_broadcast_i32x4

// ---- Casts and halves -------------------------------------------------

#undef _mm512_castps_si512
inline __m512i _mm512_castps_si512(__m512 a) {
  __m512i r;
  memcpy(&r, &a, sizeof r);
  return r;
}
#define _mm512_castps_si512 pxemu512::_mm512_castps_si512

#undef _mm512_castsi512_ps
inline __m512 _mm512_castsi512_ps(__m512i a) {
  __m512 r;
  memcpy(&r, &a, sizeof r);
  return r;
}
#define _mm512_castsi512_ps pxemu512::_mm512_castsi512_ps

#undef _mm512_castps512_ps256
inline __m256 _mm512_castps512_ps256(__m512 a) {
  const auto x = Get<float>(a);
  return Make<float, __m256>([&](int i) { return x.v[i]; });
}
#define _mm512_castps512_ps256 pxemu512::_mm512_castps512_ps256

// The upper eight floats are undefined.
#undef _mm512_castps256_ps512
inline __m512 _mm512_castps256_ps512(__m256 a) {
  const auto x = Get<float>(a);
  return Make<float, __m512>([&](int i) { return i < 8 ? x.v[i] : kUndefinedFloat; });
}
#define _mm512_castps256_ps512 pxemu512::_mm512_castps256_ps512

// vextractf32x8: the half imm8[0] picks.
#undef _mm512_extractf32x8_ps
inline __m256 _mm512_extractf32x8_ps(__m512 a, int imm) {
  const auto x = Get<float>(a);
  const int from = (imm & 1) * 8;
  return Make<float, __m256>([&](int i) { return x.v[from + i]; });
}
#define _mm512_extractf32x8_ps pxemu512::_mm512_extractf32x8_ps

// vinsertf32x8: a with the half imm8[0] picks replaced by b.
#undef _mm512_insertf32x8
inline __m512 _mm512_insertf32x8(__m512 a, __m256 b, int imm) {
  const auto x = Get<float>(a);
  const auto y = Get<float>(b);
  const int half = imm & 1;
  return Make<float, __m512>([&](int i) { return i / 8 == half ? y.v[i % 8] : x.v[i]; });
}
#define _mm512_insertf32x8 pxemu512::_mm512_insertf32x8

// ---- Mask registers and masked moves ----------------------------------

#undef _kand_mask16
inline __mmask16 _kand_mask16(__mmask16 a, __mmask16 b) { return static_cast<__mmask16>(a & b); }
#define _kand_mask16 pxemu512::_kand_mask16

#undef _knot_mask16
inline __mmask16 _knot_mask16(__mmask16 a) { return static_cast<__mmask16>(~a); }
#define _knot_mask16 pxemu512::_knot_mask16

// kshiftrw: counts above 15 give 0.
#undef _kshiftri_mask16
inline __mmask16 _kshiftri_mask16(__mmask16 a, unsigned int count) {
  return ShiftRight<__mmask16>(a, count & 0xFF);
}
#define _kshiftri_mask16 pxemu512::_kshiftri_mask16

// vpmovm2b: each byte all ones where its bit is set.
#undef _mm512_movm_epi8
inline __m512i _mm512_movm_epi8(__mmask64 k) {
  return Make<uint8_t, __m512i>([k](int i) { return Bit(k, i) ? 0xFF : 0; });
}
#define _mm512_movm_epi8 pxemu512::_mm512_movm_epi8

// vpmovb2m: the top bit of each byte.
#undef _mm512_movepi8_mask
inline __mmask64 _mm512_movepi8_mask(__m512i a) {
  return Compare<int8_t>(a, a, [](int8_t x, int8_t) { return x < 0; });
}
#define _mm512_movepi8_mask pxemu512::_mm512_movepi8_mask

#undef _mm512_maskz_mov_epi8
inline __m512i _mm512_maskz_mov_epi8(__mmask64 k, __m512i a) { return MaskZ<uint8_t>(k, a); }
#define _mm512_maskz_mov_epi8 pxemu512::_mm512_maskz_mov_epi8

#undef _mm512_maskz_mov_epi16
inline __m512i _mm512_maskz_mov_epi16(__mmask32 k, __m512i a) { return MaskZ<uint16_t>(k, a); }
#define _mm512_maskz_mov_epi16 pxemu512::_mm512_maskz_mov_epi16

#undef _mm512_maskz_mov_ps
inline __m512 _mm512_maskz_mov_ps(__mmask16 k, __m512 a) { return MaskZ<float>(k, a); }
#define _mm512_maskz_mov_ps pxemu512::_mm512_maskz_mov_ps

#undef _mm512_mask_blend_epi32
inline __m512i _mm512_mask_blend_epi32(__mmask16 k, __m512i a, __m512i b) {
  return Blend<uint32_t>(k, a, b);
}
#define _mm512_mask_blend_epi32 pxemu512::_mm512_mask_blend_epi32

#undef _mm512_mask_blend_ps
inline __m512 _mm512_mask_blend_ps(__mmask16 k, __m512 a, __m512 b) {
  return Blend<float>(k, a, b);
}
#define _mm512_mask_blend_ps pxemu512::_mm512_mask_blend_ps

#undef _mm512_mask_blend_pd
inline __m512d _mm512_mask_blend_pd(__mmask8 k, __m512d a, __m512d b) {
  return Blend<double>(k, a, b);
}
#define _mm512_mask_blend_pd pxemu512::_mm512_mask_blend_pd

// ---- Comparisons into masks -------------------------------------------

#undef _mm512_cmpeq_epi8_mask
inline __mmask64 _mm512_cmpeq_epi8_mask(__m512i a, __m512i b) {
  return Compare<uint8_t>(a, b, [](uint8_t x, uint8_t y) { return x == y; });
}
#define _mm512_cmpeq_epi8_mask pxemu512::_mm512_cmpeq_epi8_mask

#undef _mm512_cmpge_epu8_mask
inline __mmask64 _mm512_cmpge_epu8_mask(__m512i a, __m512i b) {
  return Compare<uint8_t>(a, b, [](uint8_t x, uint8_t y) { return x >= y; });
}
#define _mm512_cmpge_epu8_mask pxemu512::_mm512_cmpge_epu8_mask

#undef _mm512_cmpneq_epi16_mask
inline __mmask32 _mm512_cmpneq_epi16_mask(__m512i a, __m512i b) {
  return static_cast<__mmask32>(
      Compare<int16_t>(a, b, [](int16_t x, int16_t y) { return x != y; }));
}
#define _mm512_cmpneq_epi16_mask pxemu512::_mm512_cmpneq_epi16_mask

// vptestmw / vptestmd: bit i set where a[i] & b[i] is not 0.
#undef _mm512_test_epi16_mask
inline __mmask32 _mm512_test_epi16_mask(__m512i a, __m512i b) {
  return static_cast<__mmask32>(
      Compare<uint16_t>(a, b, [](uint16_t x, uint16_t y) { return (x & y) != 0; }));
}
#define _mm512_test_epi16_mask pxemu512::_mm512_test_epi16_mask

#undef _mm512_test_epi32_mask
inline __mmask16 _mm512_test_epi32_mask(__m512i a, __m512i b) {
  return static_cast<__mmask16>(
      Compare<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return (x & y) != 0; }));
}
#define _mm512_test_epi32_mask pxemu512::_mm512_test_epi32_mask

#undef _mm512_cmp_ps_mask
inline __mmask16 _mm512_cmp_ps_mask(__m512 a, __m512 b, int predicate) {
  if (predicate < 0 || predicate > 31) NotModelled("a vcmpps predicate above 31");
  return static_cast<__mmask16>(Compare<float>(
      a, b, [predicate](float x, float y) { return FloatPredicate(x, y, predicate); }));
}
#define _mm512_cmp_ps_mask pxemu512::_mm512_cmp_ps_mask

#undef _mm512_cmp_pd_mask
inline __mmask8 _mm512_cmp_pd_mask(__m512d a, __m512d b, int predicate) {
  if (predicate < 0 || predicate > 31) NotModelled("a vcmppd predicate above 31");
  return static_cast<__mmask8>(Compare<double>(
      a, b, [predicate](double x, double y) { return FloatPredicate(x, y, predicate); }));
}
#define _mm512_cmp_pd_mask pxemu512::_mm512_cmp_pd_mask

// ---- Integer arithmetic and logic -------------------------------------

#undef _mm512_and_si512
inline __m512i _mm512_and_si512(__m512i a, __m512i b) {
  return Map2<uint64_t>(a, b, [](uint64_t x, uint64_t y) { return x & y; });
}
#define _mm512_and_si512 pxemu512::_mm512_and_si512

#undef _mm512_or_si512
inline __m512i _mm512_or_si512(__m512i a, __m512i b) {
  return Map2<uint64_t>(a, b, [](uint64_t x, uint64_t y) { return x | y; });
}
#define _mm512_or_si512 pxemu512::_mm512_or_si512

// Wrapping sums and differences: unsigned elements, cast back.
#undef _mm512_add_epi8
inline __m512i _mm512_add_epi8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](uint32_t x, uint32_t y) { return x + y; });
}
#define _mm512_add_epi8 pxemu512::_mm512_add_epi8

#undef _mm512_sub_epi8
inline __m512i _mm512_sub_epi8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](uint32_t x, uint32_t y) { return x - y; });
}
#define _mm512_sub_epi8 pxemu512::_mm512_sub_epi8

#undef _mm512_add_epi16
inline __m512i _mm512_add_epi16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return x + y; });
}
#define _mm512_add_epi16 pxemu512::_mm512_add_epi16

#undef _mm512_sub_epi16
inline __m512i _mm512_sub_epi16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return x - y; });
}
#define _mm512_sub_epi16 pxemu512::_mm512_sub_epi16

#undef _mm512_add_epi32
inline __m512i _mm512_add_epi32(__m512i a, __m512i b) {
  return Map2<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return x + y; });
}
#define _mm512_add_epi32 pxemu512::_mm512_add_epi32

#undef _mm512_sub_epi32
inline __m512i _mm512_sub_epi32(__m512i a, __m512i b) {
  return Map2<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return x - y; });
}
#define _mm512_sub_epi32 pxemu512::_mm512_sub_epi32

#undef _mm512_add_epi64
inline __m512i _mm512_add_epi64(__m512i a, __m512i b) {
  return Map2<uint64_t>(a, b, [](uint64_t x, uint64_t y) { return x + y; });
}
#define _mm512_add_epi64 pxemu512::_mm512_add_epi64

// Saturating sums and differences.
#undef _mm512_adds_epu8
inline __m512i _mm512_adds_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](int64_t x, int64_t y) { return Saturate<uint8_t>(x + y); });
}
#define _mm512_adds_epu8 pxemu512::_mm512_adds_epu8

#undef _mm512_subs_epu8
inline __m512i _mm512_subs_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](int64_t x, int64_t y) { return Saturate<uint8_t>(x - y); });
}
#define _mm512_subs_epu8 pxemu512::_mm512_subs_epu8

#undef _mm512_adds_epi16
inline __m512i _mm512_adds_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int64_t x, int64_t y) { return Saturate<int16_t>(x + y); });
}
#define _mm512_adds_epi16 pxemu512::_mm512_adds_epi16

#undef _mm512_max_epu8
inline __m512i _mm512_max_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](uint8_t x, uint8_t y) { return x > y ? x : y; });
}
#define _mm512_max_epu8 pxemu512::_mm512_max_epu8

#undef _mm512_min_epu8
inline __m512i _mm512_min_epu8(__m512i a, __m512i b) {
  return Map2<uint8_t>(a, b, [](uint8_t x, uint8_t y) { return x < y ? x : y; });
}
#define _mm512_min_epu8 pxemu512::_mm512_min_epu8

#undef _mm512_max_epi16
inline __m512i _mm512_max_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int16_t x, int16_t y) { return x > y ? x : y; });
}
#define _mm512_max_epi16 pxemu512::_mm512_max_epi16

#undef _mm512_min_epi16
inline __m512i _mm512_min_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int16_t x, int16_t y) { return x < y ? x : y; });
}
#define _mm512_min_epi16 pxemu512::_mm512_min_epi16

#undef _mm512_max_epi32
inline __m512i _mm512_max_epi32(__m512i a, __m512i b) {
  return Map2<int32_t>(a, b, [](int32_t x, int32_t y) { return x > y ? x : y; });
}
#define _mm512_max_epi32 pxemu512::_mm512_max_epi32

#undef _mm512_min_epu32
inline __m512i _mm512_min_epu32(__m512i a, __m512i b) {
  return Map2<uint32_t>(a, b, [](uint32_t x, uint32_t y) { return x < y ? x : y; });
}
#define _mm512_min_epu32 pxemu512::_mm512_min_epu32

// The high or low 16 bits of each 32-bit product.
#undef _mm512_mulhi_epu16
inline __m512i _mm512_mulhi_epu16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return (x * y) >> 16; });
}
#define _mm512_mulhi_epu16 pxemu512::_mm512_mulhi_epu16

#undef _mm512_mulhi_epi16
inline __m512i _mm512_mulhi_epi16(__m512i a, __m512i b) {
  return Map2<int16_t>(a, b, [](int32_t x, int32_t y) {
    return static_cast<int16_t>(static_cast<uint32_t>(x * y) >> 16);
  });
}
#define _mm512_mulhi_epi16 pxemu512::_mm512_mulhi_epi16

#undef _mm512_mullo_epi16
inline __m512i _mm512_mullo_epi16(__m512i a, __m512i b) {
  return Map2<uint16_t>(a, b, [](uint32_t x, uint32_t y) { return x * y; });
}
#define _mm512_mullo_epi16 pxemu512::_mm512_mullo_epi16

// vpmuludq: the low 32 bits of each 64-bit element, unsigned, multiplied
// to 64 bits.
#undef _mm512_mul_epu32
inline __m512i _mm512_mul_epu32(__m512i a, __m512i b) {
  return Map2<uint64_t>(a, b, [](uint64_t x, uint64_t y) {
    return (x & 0xFFFFFFFFu) * (y & 0xFFFFFFFFu);
  });
}
#define _mm512_mul_epu32 pxemu512::_mm512_mul_epu32

// vpmaddwd: adjacent signed 16-bit products added to 32 bits; the one sum
// that does not fit, 2 * (-32768)^2, wraps as the instruction's does.
#undef _mm512_madd_epi16
inline __m512i _mm512_madd_epi16(__m512i a, __m512i b) {
  const auto x = Get<int16_t>(a), y = Get<int16_t>(b);
  Lanes<int32_t, 64> r;
  for (int i = 0; i < 16; ++i) {
    const int64_t sum =
        int64_t{x.v[2 * i]} * y.v[2 * i] + int64_t{x.v[2 * i + 1]} * y.v[2 * i + 1];
    r.v[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
  }
  return Put<__m512i>(r);
}
#define _mm512_madd_epi16 pxemu512::_mm512_madd_epi16

// vpdpbusd (AVX512_VNNI): each 32-bit lane of src plus the four products of
// the unsigned bytes of a and the signed bytes of b in that lane, the sum
// wrapping modulo 2^32 (no saturation).
#undef _mm512_dpbusd_epi32
inline __m512i _mm512_dpbusd_epi32(__m512i src, __m512i a, __m512i b) {
  const auto x = Get<uint8_t>(a);
  const auto y = Get<int8_t>(b);
  auto r = Get<uint32_t>(src);
  for (int i = 0; i < 16; ++i) {
    int64_t sum = 0;
    for (int j = 4 * i; j < 4 * i + 4; ++j) sum += int64_t{x.v[j]} * y.v[j];
    r.v[i] += static_cast<uint32_t>(static_cast<uint64_t>(sum));
  }
  return Put<__m512i>(r);
}
#define _mm512_dpbusd_epi32 pxemu512::_mm512_dpbusd_epi32

// vpmaddubsw: unsigned bytes of a times the signed bytes of b, adjacent
// products added with signed 16-bit saturation.
#undef _mm512_maddubs_epi16
inline __m512i _mm512_maddubs_epi16(__m512i a, __m512i b) {
  const auto x = Get<uint8_t>(a);
  const auto y = Get<int8_t>(b);
  Lanes<int16_t, 64> r;
  for (int i = 0; i < 32; ++i)
    r.v[i] = Saturate<int16_t>(int64_t{x.v[2 * i]} * y.v[2 * i] +
                               int64_t{x.v[2 * i + 1]} * y.v[2 * i + 1]);
  return Put<__m512i>(r);
}
#define _mm512_maddubs_epi16 pxemu512::_mm512_maddubs_epi16

// ---- Shifts -----------------------------------------------------------

#undef _mm512_slli_epi16
inline __m512i _mm512_slli_epi16(__m512i a, int imm) {
  return Map1<uint16_t>(a, [imm](uint16_t x) { return ShiftLeft(x, Count8(imm)); });
}
#define _mm512_slli_epi16 pxemu512::_mm512_slli_epi16

#undef _mm512_srli_epi16
inline __m512i _mm512_srli_epi16(__m512i a, int imm) {
  return Map1<uint16_t>(a, [imm](uint16_t x) { return ShiftRight(x, Count8(imm)); });
}
#define _mm512_srli_epi16 pxemu512::_mm512_srli_epi16

#undef _mm512_srai_epi16
inline __m512i _mm512_srai_epi16(__m512i a, int imm) {
  return Map1<int16_t>(a, [imm](int16_t x) { return ShiftRightSigned(x, Count8(imm)); });
}
#define _mm512_srai_epi16 pxemu512::_mm512_srai_epi16

#undef _mm512_slli_epi32
inline __m512i _mm512_slli_epi32(__m512i a, int imm) {
  return Map1<uint32_t>(a, [imm](uint32_t x) { return ShiftLeft(x, Count8(imm)); });
}
#define _mm512_slli_epi32 pxemu512::_mm512_slli_epi32

#undef _mm512_srli_epi32
inline __m512i _mm512_srli_epi32(__m512i a, int imm) {
  return Map1<uint32_t>(a, [imm](uint32_t x) { return ShiftRight(x, Count8(imm)); });
}
#define _mm512_srli_epi32 pxemu512::_mm512_srli_epi32

#undef _mm512_srai_epi32
inline __m512i _mm512_srai_epi32(__m512i a, int imm) {
  return Map1<int32_t>(a, [imm](int32_t x) { return ShiftRightSigned(x, Count8(imm)); });
}
#define _mm512_srai_epi32 pxemu512::_mm512_srai_epi32

#undef _mm512_maskz_srli_epi32
inline __m512i _mm512_maskz_srli_epi32(__mmask16 k, __m512i a, int imm) {
  return MaskZ<uint32_t>(
      k, Map1<uint32_t>(a, [imm](uint32_t x) { return ShiftRight(x, Count8(imm)); }));
}
#define _mm512_maskz_srli_epi32 pxemu512::_mm512_maskz_srli_epi32

#undef _mm512_maskz_srai_epi32
inline __m512i _mm512_maskz_srai_epi32(__mmask16 k, __m512i a, int imm) {
  return MaskZ<int32_t>(
      k, Map1<int32_t>(a, [imm](int32_t x) { return ShiftRightSigned(x, Count8(imm)); }));
}
#define _mm512_maskz_srai_epi32 pxemu512::_mm512_maskz_srai_epi32

#undef _mm512_slli_epi64
inline __m512i _mm512_slli_epi64(__m512i a, int imm) {
  return Map1<uint64_t>(a, [imm](uint64_t x) { return ShiftLeft(x, Count8(imm)); });
}
#define _mm512_slli_epi64 pxemu512::_mm512_slli_epi64

#undef _mm512_srli_epi64
inline __m512i _mm512_srli_epi64(__m512i a, int imm) {
  return Map1<uint64_t>(a, [imm](uint64_t x) { return ShiftRight(x, Count8(imm)); });
}
#define _mm512_srli_epi64 pxemu512::_mm512_srli_epi64

// vpsrlq by a register: the count is the low 64 bits of `count`.
#undef _mm512_srl_epi64
inline __m512i _mm512_srl_epi64(__m512i a, __m128i count) {
  const uint64_t n = Get<uint64_t>(count).v[0];
  return Map1<uint64_t>(a, [n](uint64_t x) { return ShiftRight(x, n); });
}
#define _mm512_srl_epi64 pxemu512::_mm512_srl_epi64

// ---- Unpacks, packs, shuffles and permutes ----------------------------

#undef _mm512_unpacklo_epi8
inline __m512i _mm512_unpacklo_epi8(__m512i a, __m512i b) { return Unpack<uint8_t>(a, b, false); }
#define _mm512_unpacklo_epi8 pxemu512::_mm512_unpacklo_epi8

#undef _mm512_unpackhi_epi8
inline __m512i _mm512_unpackhi_epi8(__m512i a, __m512i b) { return Unpack<uint8_t>(a, b, true); }
#define _mm512_unpackhi_epi8 pxemu512::_mm512_unpackhi_epi8

#undef _mm512_unpacklo_epi16
inline __m512i _mm512_unpacklo_epi16(__m512i a, __m512i b) {
  return Unpack<uint16_t>(a, b, false);
}
#define _mm512_unpacklo_epi16 pxemu512::_mm512_unpacklo_epi16

#undef _mm512_unpackhi_epi16
inline __m512i _mm512_unpackhi_epi16(__m512i a, __m512i b) {
  return Unpack<uint16_t>(a, b, true);
}
#define _mm512_unpackhi_epi16 pxemu512::_mm512_unpackhi_epi16

#undef _mm512_maskz_unpacklo_epi32
inline __m512i _mm512_maskz_unpacklo_epi32(__mmask16 k, __m512i a, __m512i b) {
  return MaskZ<uint32_t>(k, Unpack<uint32_t>(a, b, false));
}
#define _mm512_maskz_unpacklo_epi32 pxemu512::_mm512_maskz_unpacklo_epi32

#undef _mm512_maskz_unpackhi_epi32
inline __m512i _mm512_maskz_unpackhi_epi32(__mmask16 k, __m512i a, __m512i b) {
  return MaskZ<uint32_t>(k, Unpack<uint32_t>(a, b, true));
}
#define _mm512_maskz_unpackhi_epi32 pxemu512::_mm512_maskz_unpackhi_epi32

#undef _mm512_maskz_unpacklo_epi64
inline __m512i _mm512_maskz_unpacklo_epi64(__mmask8 k, __m512i a, __m512i b) {
  return MaskZ<uint64_t>(k, Unpack<uint64_t>(a, b, false));
}
#define _mm512_maskz_unpacklo_epi64 pxemu512::_mm512_maskz_unpacklo_epi64

#undef _mm512_maskz_unpackhi_epi64
inline __m512i _mm512_maskz_unpackhi_epi64(__mmask8 k, __m512i a, __m512i b) {
  return MaskZ<uint64_t>(k, Unpack<uint64_t>(a, b, true));
}
#define _mm512_maskz_unpackhi_epi64 pxemu512::_mm512_maskz_unpackhi_epi64

#undef _mm512_packus_epi16
inline __m512i _mm512_packus_epi16(__m512i a, __m512i b) { return Pack<int16_t, uint8_t>(a, b); }
#define _mm512_packus_epi16 pxemu512::_mm512_packus_epi16

#undef _mm512_packs_epi32
inline __m512i _mm512_packs_epi32(__m512i a, __m512i b) { return Pack<int32_t, int16_t>(a, b); }
#define _mm512_packs_epi32 pxemu512::_mm512_packs_epi32

// vpshufb, within each 128-bit lane: a set top bit gives 0, else the byte
// of the lane that the low four bits index.
#undef _mm512_shuffle_epi8
inline __m512i _mm512_shuffle_epi8(__m512i a, __m512i index) {
  const auto x = Get<uint8_t>(a);
  auto r = Get<uint8_t>(index);
  for (int i = 0; i < 64; ++i)
    r.v[i] = (r.v[i] & 0x80) != 0 ? uint8_t{0} : x.v[(i & ~15) | (r.v[i] & 15)];
  return Put<__m512i>(r);
}
#define _mm512_shuffle_epi8 pxemu512::_mm512_shuffle_epi8

// vpshufd, within each 128-bit lane: element i takes the element that bits
// 2i, 2i + 1 of imm8 name.
#undef _mm512_maskz_shuffle_epi32
inline __m512i _mm512_maskz_shuffle_epi32(__mmask16 k, __m512i a, int imm) {
  const auto x = Get<uint32_t>(a);
  return MaskZ<uint32_t>(k, Make<uint32_t, __m512i>([&](int i) {
                           return x.v[(i & ~3) | (imm >> (2 * (i & 3)) & 3)];
                         }));
}
#define _mm512_maskz_shuffle_epi32 pxemu512::_mm512_maskz_shuffle_epi32

// vpermd: element i is a[index[i] & 15], across the whole vector.
#undef _mm512_permutexvar_epi32
inline __m512i _mm512_permutexvar_epi32(__m512i index, __m512i a) {
  const auto s = Get<uint32_t>(index), x = Get<uint32_t>(a);
  return Make<uint32_t, __m512i>([&](int i) { return x.v[s.v[i] & 15]; });
}
#define _mm512_permutexvar_epi32 pxemu512::_mm512_permutexvar_epi32

// vpermt2q: element i is element index[i] & 7 of a, or of b where bit 3 of
// index[i] is set.
#undef _mm512_permutex2var_epi64
inline __m512i _mm512_permutex2var_epi64(__m512i a, __m512i index, __m512i b) {
  const auto x = Get<uint64_t>(a), s = Get<uint64_t>(index), y = Get<uint64_t>(b);
  return Make<uint64_t, __m512i>(
      [&](int i) { return (s.v[i] & 8) != 0 ? y.v[s.v[i] & 7] : x.v[s.v[i] & 7]; });
}
#define _mm512_permutex2var_epi64 pxemu512::_mm512_permutex2var_epi64

#undef _mm512_permutex2var_epi32
inline __m512i _mm512_permutex2var_epi32(__m512i a, __m512i index, __m512i b) {
  const auto x = Get<uint32_t>(a), s = Get<uint32_t>(index), y = Get<uint32_t>(b);
  return Make<uint32_t, __m512i>(
      [&](int i) { return (s.v[i] & 16) != 0 ? y.v[s.v[i] & 15] : x.v[s.v[i] & 15]; });
}
#define _mm512_permutex2var_epi32 pxemu512::_mm512_permutex2var_epi32

// vpmovsxwd: sixteen 16-bit elements sign-extended to 32 bits.
#undef _mm512_cvtepi16_epi32
inline __m512i _mm512_cvtepi16_epi32(__m256i a) {
  const auto x = Get<int16_t>(a);
  return Make<int32_t, __m512i>([&](int i) { return int32_t{x.v[i]}; });
}
#define _mm512_cvtepi16_epi32 pxemu512::_mm512_cvtepi16_epi32

// ---- Floating point ---------------------------------------------------

#undef _mm512_add_ps
inline __m512 _mm512_add_ps(__m512 a, __m512 b) {
  return Map2<float>(a, b, [](float x, float y) { return x + y; });
}
#define _mm512_add_ps pxemu512::_mm512_add_ps

#undef _mm512_sub_ps
inline __m512 _mm512_sub_ps(__m512 a, __m512 b) {
  return Map2<float>(a, b, [](float x, float y) { return x - y; });
}
#define _mm512_sub_ps pxemu512::_mm512_sub_ps

#undef _mm512_mul_ps
inline __m512 _mm512_mul_ps(__m512 a, __m512 b) {
  return Map2<float>(a, b, [](float x, float y) { return x * y; });
}
#define _mm512_mul_ps pxemu512::_mm512_mul_ps

#undef _mm512_div_ps
inline __m512 _mm512_div_ps(__m512 a, __m512 b) {
  return Map2<float>(a, b, [](float x, float y) { return x / y; });
}
#define _mm512_div_ps pxemu512::_mm512_div_ps

// vminps / vmaxps: a if it compares less (greater) than b, else b, so that
// a NaN in either, or two zeros, give b.
#undef _mm512_min_ps
inline __m512 _mm512_min_ps(__m512 a, __m512 b) {
  return Map2<float>(a, b, [](float x, float y) { return x < y ? x : y; });
}
#define _mm512_min_ps pxemu512::_mm512_min_ps

#undef _mm512_max_ps
inline __m512 _mm512_max_ps(__m512 a, __m512 b) {
  return Map2<float>(a, b, [](float x, float y) { return x > y ? x : y; });
}
#define _mm512_max_ps pxemu512::_mm512_max_ps

#undef _mm512_maskz_min_ps
inline __m512 _mm512_maskz_min_ps(__mmask16 k, __m512 a, __m512 b) {
  return MaskZ<float>(k, _mm512_min_ps(a, b));
}
#define _mm512_maskz_min_ps pxemu512::_mm512_maskz_min_ps

#undef _mm512_maskz_max_ps
inline __m512 _mm512_maskz_max_ps(__mmask16 k, __m512 a, __m512 b) {
  return MaskZ<float>(k, _mm512_max_ps(a, b));
}
#define _mm512_maskz_max_ps pxemu512::_mm512_maskz_max_ps

#undef _mm512_add_pd
inline __m512d _mm512_add_pd(__m512d a, __m512d b) {
  return Map2<double>(a, b, [](double x, double y) { return x + y; });
}
#define _mm512_add_pd pxemu512::_mm512_add_pd

#undef _mm512_sub_pd
inline __m512d _mm512_sub_pd(__m512d a, __m512d b) {
  return Map2<double>(a, b, [](double x, double y) { return x - y; });
}
#define _mm512_sub_pd pxemu512::_mm512_sub_pd

#undef _mm512_mul_pd
inline __m512d _mm512_mul_pd(__m512d a, __m512d b) {
  return Map2<double>(a, b, [](double x, double y) { return x * y; });
}
#define _mm512_mul_pd pxemu512::_mm512_mul_pd

#undef _mm512_div_pd
inline __m512d _mm512_div_pd(__m512d a, __m512d b) {
  return Map2<double>(a, b, [](double x, double y) { return x / y; });
}
#define _mm512_div_pd pxemu512::_mm512_div_pd

// vcvtdq2ps: rounded as MXCSR says.
#undef _mm512_cvtepi32_ps
inline __m512 _mm512_cvtepi32_ps(__m512i a) {
  const auto x = Get<int32_t>(a);
  return Make<float, __m512>([&](int i) { return static_cast<float>(x.v[i]); });
}
#define _mm512_cvtepi32_ps pxemu512::_mm512_cvtepi32_ps

#undef _mm512_maskz_cvtepi32_ps
inline __m512 _mm512_maskz_cvtepi32_ps(__mmask16 k, __m512i a) {
  return MaskZ<float>(k, _mm512_cvtepi32_ps(a));
}
#define _mm512_maskz_cvtepi32_ps pxemu512::_mm512_maskz_cvtepi32_ps

#undef _mm512_cvttps_epi32
inline __m512i _mm512_cvttps_epi32(__m512 a) {
  const auto x = Get<float>(a);
  return Make<int32_t, __m512i>([&](int i) { return TruncateToInt32(x.v[i]); });
}
#define _mm512_cvttps_epi32 pxemu512::_mm512_cvttps_epi32

#undef _mm512_maskz_cvttps_epi32
inline __m512i _mm512_maskz_cvttps_epi32(__mmask16 k, __m512 a) {
  return MaskZ<int32_t>(k, _mm512_cvttps_epi32(a));
}
#define _mm512_maskz_cvttps_epi32 pxemu512::_mm512_maskz_cvttps_epi32

// vcvtuqq2pd: rounded as MXCSR says.
#undef _mm512_cvtepu64_pd
inline __m512d _mm512_cvtepu64_pd(__m512i a) {
  const auto x = Get<uint64_t>(a);
  return Make<double, __m512d>([&](int i) { return static_cast<double>(x.v[i]); });
}
#define _mm512_cvtepu64_pd pxemu512::_mm512_cvtepu64_pd

// vcvtps2pd (exact) and vcvtpd2ps (rounded as MXCSR says).
#undef _mm512_cvtps_pd
inline __m512d _mm512_cvtps_pd(__m256 a) {
  const auto x = Get<float>(a);
  return Make<double, __m512d>([&](int i) { return static_cast<double>(x.v[i]); });
}
#define _mm512_cvtps_pd pxemu512::_mm512_cvtps_pd

#undef _mm512_cvtpd_ps
inline __m256 _mm512_cvtpd_ps(__m512d a) {
  const auto x = Get<double>(a);
  return Make<float, __m256>([&](int i) { return static_cast<float>(x.v[i]); });
}
#define _mm512_cvtpd_ps pxemu512::_mm512_cvtpd_ps

// vrndscaleps: imm8[7:4] is the scale, imm8[2] takes the rounding from
// MXCSR, else imm8[1:0] gives it; imm8[3] only suppresses the precision
// exception. Modelled: whole numbers (scale 0) toward zero, in plain
// arithmetic rather than the C library's truncf (which 32-bit x86 returns
// through the x87 stack).
inline float RoundTowardZero(float x) {
  if (std::isnan(x)) return x + x;             // quiet, its payload kept
  if (!(std::fabs(x) < 8388608.0f)) return x;  // 2^23 and above: whole already
  const float t = static_cast<float>(static_cast<int32_t>(x));
  return std::signbit(x) ? -std::fabs(t) : t;  // -0.5 gives -0
}
#undef _mm512_maskz_roundscale_ps
inline __m512 _mm512_maskz_roundscale_ps(__mmask16 k, __m512 a, int imm) {
  if ((imm & 0xF7) != _MM_FROUND_TO_ZERO) NotModelled("vrndscaleps other than toward zero");
  return MaskZ<float>(k, Map1<float>(a, [](float x) { return RoundTowardZero(x); }));
}
#define _mm512_maskz_roundscale_ps pxemu512::_mm512_maskz_roundscale_ps

// vrndscalepd, as vrndscaleps: whole numbers toward zero only.
inline double RoundTowardZero(double x) {
  if (std::isnan(x)) return x + x;
  if (!(std::fabs(x) < 4503599627370496.0)) return x;  // 2^52 and above: whole already
  const double t = static_cast<double>(static_cast<int64_t>(x));
  return std::signbit(x) ? -std::fabs(t) : t;
}
#undef _mm512_roundscale_pd
inline __m512d _mm512_roundscale_pd(__m512d a, int imm) {
  if ((imm & 0xF7) != _MM_FROUND_TO_ZERO) NotModelled("vrndscalepd other than toward zero");
  return Map1<double>(a, [](double x) { return RoundTowardZero(x); });
}
#define _mm512_roundscale_pd pxemu512::_mm512_roundscale_pd

}  // namespace pxemu512

// The sources choose their AVX-512 code by these (the real header has been
// read already, so they change nothing in it).
#define __AVX512F__ 1
#define __AVX512DQ__ 1
#define __AVX512BW__ 1
#define __AVX512VL__ 1
#define __AVX512VNNI__ 1

#endif
