// The vector operations the rows of f_HSVAdjust are written in: one type per
// instruction set, V128 (SSE2, 4 lanes), V256 (AVX2, 8 lanes) and V512
// (AVX-512 F, DQ, BW and VL, 16 lanes), each with the same members, so that
// the row in hue_rows_simd.h is written once. Each type exists only where its
// file's flags allow it, and everything here has internal linkage: a file
// compiled for one set never lends its code to a file of another.
//
// Per type: F holds kLanes floats, D half as many doubles, I kLanes 32-bit
// integers; M is the result of a comparison of F lanes and DM its low or high
// half for D lanes (vectors of all-ones or all-zero lanes up to AVX2, mask
// registers on AVX-512). Every operation is the one its name says, exactly:
// nothing here is fused or approximated.
#ifndef PXHUE_HUE_SIMD_H
#define PXHUE_HUE_SIMD_H

// GCC 12's AVX-512 intrinsics fill the lanes they leave undefined from a
// variable initialised with itself, which -Wmaybe-uninitialized reports at
// the header's lines wherever such an intrinsic is inlined; those lanes are
// never used.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <stdint.h>

namespace pxhue {
namespace {

struct V128 {
  static constexpr int kLanes = 4;
  using F = __m128;
  using D = __m128d;
  using I = __m128i;
  using M = __m128;
  using DM = __m128d;

  static F Set(float x) { return _mm_set1_ps(x); }
  static D SetD(double x) { return _mm_set1_pd(x); }
  static F Zero() { return _mm_setzero_ps(); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  // a < b ? a : b and a > b ? a : b, the second operand when either is a NaN.
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static D AddD(D a, D b) { return _mm_add_pd(a, b); }
  static D SubD(D a, D b) { return _mm_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm_mul_pd(a, b); }
  static D DivD(D a, D b) { return _mm_div_pd(a, b); }

  // Ordered comparisons: false where either operand is a NaN.
  static M Less(F a, F b) { return _mm_cmplt_ps(a, b); }
  static M Greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static M Equal(F a, F b) { return _mm_cmpeq_ps(a, b); }
  static M And(M a, M b) { return _mm_and_ps(a, b); }
  // m ? a : b; m ? a : 0; m ? 0 : a.
  static F Select(M m, F a, F b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static F Keep(M m, F a) { return _mm_and_ps(m, a); }
  static F Drop(M m, F a) { return _mm_andnot_ps(m, a); }
  static D SelectD(DM m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }

  // The low and the high half of the lanes widened to 64-bit (exact), and
  // two such halves rounded to 32-bit and joined; the halves of a mask.
  static D Low(F x) { return _mm_cvtps_pd(x); }
  static D High(F x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }
  static F Join(D low, D high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }
  static DM LowMask(M m) {
    const I k = _mm_castps_si128(m);
    return _mm_castsi128_pd(_mm_unpacklo_epi32(k, k));
  }
  static DM HighMask(M m) {
    const I k = _mm_castps_si128(m);
    return _mm_castsi128_pd(_mm_unpackhi_epi32(k, k));
  }

  // Truncation toward zero (the lanes are known to fit); negative lanes to 0;
  // n / 60 for n in 0..359 as (n * 1093) >> 16; odd lanes.
  static I Truncate(F x) { return _mm_cvttps_epi32(x); }
  static I ZeroNegative(I n) { return _mm_andnot_si128(_mm_srai_epi32(n, 31), n); }
  static I Div60(I n) { return _mm_mulhi_epu16(n, _mm_set1_epi32(1093)); }
  static M Odd(I n) {
    const I one = _mm_set1_epi32(1);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(n, one), one));
  }
  // Integers 0 .. 2^23 - 1 to floats: n | 0x4B000000 is the float 2^23 + n,
  // so subtracting 2^23 is exact.
  static F SmallToFloat(I n) {
    const F k2p23 = _mm_set1_ps(8388608.0f);
    return _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(n, _mm_castps_si128(k2p23))), k2p23);
  }

  // The float just above each positive lane, by one more in its bits; +0
  // stays +0. Lanes are +0 or positive and finite.
  static F NextUp(F a) {
    const I bits = _mm_castps_si128(a);
    return _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_cmpgt_epi32(bits, _mm_setzero_si128())));
  }

  // Bytes 0, 1 and 2 of each lane, c, as the floats c * 0x010101 (exact).
  // Without a byte shuffle in SSE2: the byte by mask and shift, as a float,
  // times 65793 (a product below 2^24, so exact).
  static void Channels(I pixels, F &b, F &g, F &r) {
    const I byte = _mm_set1_epi32(0xFF);
    const F k = _mm_set1_ps(65793.0f);
    b = _mm_mul_ps(SmallToFloat(_mm_and_si128(pixels, byte)), k);
    g = _mm_mul_ps(SmallToFloat(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte)), k);
    r = _mm_mul_ps(SmallToFloat(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte)), k);
  }

  // The sector i where in_range, else 6 (black).
  // Then B | G << 8 | R << 16 per lane (the top byte 0) from the bytes of v,
  // of the middle level and of p, placed by such a sector (6: black):
  //   sector 0: R v, G t, B p   1: R q, G v, B p   2: R p, G v, B t
  //          3: R p, G q, B v   4: R t, G p, B v   5: R v, G p, B q
  // SSE2 has no byte shuffle: each channel is picked by sector masks.
  static I SectorOrBlack(I i, M in_range) {
    const I in = _mm_castps_si128(in_range);
    return _mm_or_si128(_mm_and_si128(in, i), _mm_andnot_si128(in, _mm_set1_epi32(6)));
  }
  static I Colours(I vb, I mb, I pb, I sector) {
    I is[6];
    for (int k = 0; k < 6; ++k) is[k] = _mm_cmpeq_epi32(sector, _mm_set1_epi32(k));
    const auto pick = [&](int v1, int v2, int m1, int m2, int p1, int p2) {
      return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_or_si128(is[v1], is[v2]), vb),
                                       _mm_and_si128(_mm_or_si128(is[m1], is[m2]), mb)),
                          _mm_and_si128(_mm_or_si128(is[p1], is[p2]), pb));
    };
    const I red = pick(0, 5, 1, 4, 2, 3);
    const I green = pick(1, 2, 0, 3, 4, 5);
    const I blue = pick(3, 4, 2, 5, 0, 1);
    return _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 8)), _mm_slli_epi32(red, 16));
  }

  static F LoadF(const float *p) { return _mm_loadu_ps(p); }
  // Half a vector of floats from memory widened to 64-bit lanes (exact), and
  // 64-bit lanes rounded to 32-bit and stored as half a vector.
  static D LoadD(const float *p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
  }
  static void StoreFromD(float *p, D x) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_castps_si128(_mm_cvtpd_ps(x)));
  }
  static void StoreF(float *p, F x) { _mm_storeu_ps(p, x); }
  static void StoreI(uint32_t *p, I x) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), x); }
  static I LoadI(const uint32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }

  // Four whole pixels, the last of which another pixel of the row follows:
  // the load covers the fourth pixel's byte 3, whose value is never used.
  static I LoadPixels(const uint8_t *px) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
  }
  // A row's last four pixels, read up to the last one's byte 2 and no
  // further: bytes 0..7, then bytes 7..14 moved down by one.
  static I LoadLastPixels(const uint8_t *px) {
    const I low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(px));
    const I high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(px + 7));
    return _mm_unpacklo_epi64(low, _mm_srli_epi64(high, 8));
  }
};

#if defined(__AVX2__)
struct V256 {
  static constexpr int kLanes = 8;
  using F = __m256;
  using D = __m256d;
  using I = __m256i;
  using M = __m256;
  using DM = __m256d;

  static F Set(float x) { return _mm256_set1_ps(x); }
  static D SetD(double x) { return _mm256_set1_pd(x); }
  static F Zero() { return _mm256_setzero_ps(); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static D AddD(D a, D b) { return _mm256_add_pd(a, b); }
  static D SubD(D a, D b) { return _mm256_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
  static D DivD(D a, D b) { return _mm256_div_pd(a, b); }

  static M Less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static M Greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static M Equal(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static M And(M a, M b) { return _mm256_and_ps(a, b); }
  static F Select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
  static F Keep(M m, F a) { return _mm256_and_ps(m, a); }
  static F Drop(M m, F a) { return _mm256_andnot_ps(m, a); }
  static D SelectD(DM m, D a, D b) { return _mm256_blendv_pd(b, a, m); }

  static D Low(F x) { return _mm256_cvtps_pd(_mm256_castps256_ps128(x)); }
  static D High(F x) { return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)); }
  static F Join(D low, D high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                                _mm256_cvtpd_ps(high), 1);
  }
  static DM LowMask(M m) {
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(_mm256_castps_si256(m))));
  }
  static DM HighMask(M m) {
    return _mm256_castsi256_pd(
        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(_mm256_castps_si256(m), 1)));
  }

  static I Truncate(F x) { return _mm256_cvttps_epi32(x); }
  static I ZeroNegative(I n) { return _mm256_max_epi32(n, _mm256_setzero_si256()); }
  static I Div60(I n) { return _mm256_mulhi_epu16(n, _mm256_set1_epi32(1093)); }
  static M Odd(I n) {
    const I one = _mm256_set1_epi32(1);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(n, one), one));
  }
  static F SmallToFloat(I n) {
    const F k2p23 = _mm256_set1_ps(8388608.0f);
    return _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(n, _mm256_castps_si256(k2p23))),
                         k2p23);
  }

  static F NextUp(F a) {
    const I bits = _mm256_castps_si256(a);
    return _mm256_castsi256_ps(
        _mm256_sub_epi32(bits, _mm256_cmpgt_epi32(bits, _mm256_setzero_si256())));
  }

  // Byte c of each lane three times over by one shuffle, converted.
  static I Triple(I pixels, char c) {
    const char z = -1, c1 = char(c + 4), c2 = char(c + 8), c3 = char(c + 12);
    return _mm256_shuffle_epi8(
        pixels, _mm256_setr_epi8(c, c, c, z, c1, c1, c1, z, c2, c2, c2, z, c3, c3, c3, z, c, c, c,
                                 z, c1, c1, c1, z, c2, c2, c2, z, c3, c3, c3, z));
  }
  static void Channels(I pixels, F &b, F &g, F &r) {
    b = _mm256_cvtepi32_ps(Triple(pixels, 0));
    g = _mm256_cvtepi32_ps(Triple(pixels, 1));
    r = _mm256_cvtepi32_ps(Triple(pixels, 2));
  }

  // The three bytes in one lane (v, middle, p in bytes 0, 1, 2), then put in
  // place by a shuffle whose order per lane is looked up by sector: where the
  // bytes of v, middle and p go in B, G, R (0x80: zero). Index 6 stands for
  // every sector outside 0..5, which gives black; byte 3 is left 0.
  static I SectorOrBlack(I i, M in_range) {
    return _mm256_blendv_epi8(_mm256_set1_epi32(6), i, _mm256_castps_si256(in_range));
  }
  static I Colours(I vb, I mb, I pb, I sector) {
    const I levels =
        _mm256_or_si256(_mm256_or_si256(vb, _mm256_slli_epi32(mb, 8)), _mm256_slli_epi32(pb, 16));
    const I orders = _mm256_setr_epi32(
        static_cast<int>(0x80000102u), static_cast<int>(0x80010002u),
        static_cast<int>(0x80020001u), static_cast<int>(0x80020100u),
        static_cast<int>(0x80010200u), static_cast<int>(0x80000201u),
        static_cast<int>(0x80808080u), static_cast<int>(0x80808080u));
    // Lane k of a 128-bit half takes its bytes from bytes 4k .. 4k + 2.
    const I lane_base = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                          0x08080808, 0x0C0C0C0C);
    const I order = _mm256_add_epi8(_mm256_permutevar8x32_epi32(orders, sector), lane_base);
    return _mm256_shuffle_epi8(levels, order);
  }

  static F LoadF(const float *p) { return _mm256_loadu_ps(p); }
  static D LoadD(const float *p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void StoreFromD(float *p, D x) { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }
  static void StoreF(float *p, F x) { _mm256_storeu_ps(p, x); }
  static void StoreI(uint32_t *p, I x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), x);
  }
  static I LoadI(const uint32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }

  // Eight whole pixels, the last of which another pixel of the row follows.
  static I LoadPixels(const uint8_t *px) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px));
  }
  // A row's last eight pixels, read up to the last one's byte 2 and no
  // further: bytes 0..15, then bytes 15..30 moved down by one.
  static I LoadLastPixels(const uint8_t *px) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(px + 15));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), _mm_srli_si128(high, 1), 1);
  }
};
#endif  // __AVX2__

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512BW__) && \
    defined(__AVX512VL__)
struct V512 {
  static constexpr int kLanes = 16;
  using F = __m512;
  using D = __m512d;
  using I = __m512i;
  using M = __mmask16;
  using DM = __mmask8;

  static F Set(float x) { return _mm512_set1_ps(x); }
  static D SetD(double x) { return _mm512_set1_pd(x); }
  static F Zero() { return _mm512_setzero_ps(); }
  static F Add(F a, F b) { return _mm512_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm512_div_ps(a, b); }
  static F Min(F a, F b) { return _mm512_min_ps(a, b); }
  static F Max(F a, F b) { return _mm512_max_ps(a, b); }
  static D AddD(D a, D b) { return _mm512_add_pd(a, b); }
  static D SubD(D a, D b) { return _mm512_sub_pd(a, b); }
  static D MulD(D a, D b) { return _mm512_mul_pd(a, b); }
  static D DivD(D a, D b) { return _mm512_div_pd(a, b); }

  static M Less(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static M Greater(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static M Equal(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
  static M And(M a, M b) { return _kand_mask16(a, b); }
  static F Select(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
  static F Keep(M m, F a) { return _mm512_maskz_mov_ps(m, a); }
  static F Drop(M m, F a) { return _mm512_maskz_mov_ps(_knot_mask16(m), a); }
  static D SelectD(DM m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }

  static D Low(F x) { return _mm512_cvtps_pd(_mm512_castps512_ps256(x)); }
  static D High(F x) { return _mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1)); }
  static F Join(D low, D high) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high),
                              1);
  }
  static DM LowMask(M m) { return static_cast<DM>(m); }
  static DM HighMask(M m) { return static_cast<DM>(_kshiftri_mask16(m, 8)); }

  static I Truncate(F x) { return _mm512_cvttps_epi32(x); }
  static I ZeroNegative(I n) { return _mm512_max_epi32(n, _mm512_setzero_si512()); }
  static I Div60(I n) { return _mm512_mulhi_epu16(n, _mm512_set1_epi32(1093)); }
  static M Odd(I n) { return _mm512_test_epi32_mask(n, _mm512_set1_epi32(1)); }
  static F SmallToFloat(I n) {
    const F k2p23 = _mm512_set1_ps(8388608.0f);
    return _mm512_sub_ps(_mm512_castsi512_ps(_mm512_or_si512(n, _mm512_castps_si512(k2p23))),
                         k2p23);
  }

  // One more in the bits of each lane that is not +0: min(bits, 1) is 1 there.
  static F NextUp(F a) {
    const I bits = _mm512_castps_si512(a);
    const I one = _mm512_set1_epi32(1);
    return _mm512_castsi512_ps(_mm512_add_epi32(bits, _mm512_min_epu32(bits, one)));
  }

  // Byte c of each lane three times over by one shuffle (per 128-bit part),
  // converted.
  static I Triple(I pixels, char c) {
    const char z = -1, c1 = char(c + 4), c2 = char(c + 8), c3 = char(c + 12);
    const __m128i part = _mm_setr_epi8(c, c, c, z, c1, c1, c1, z, c2, c2, c2, z, c3, c3, c3, z);
    return _mm512_shuffle_epi8(pixels, _mm512_broadcast_i32x4(part));
  }
  static void Channels(I pixels, F &b, F &g, F &r) {
    b = _mm512_cvtepi32_ps(Triple(pixels, 0));
    g = _mm512_cvtepi32_ps(Triple(pixels, 1));
    r = _mm512_cvtepi32_ps(Triple(pixels, 2));
  }

  // As V256::Colours, the order looked up by sector among 16 lanes (6 to 15:
  // black; only 6 occurs).
  static I SectorOrBlack(I i, M in_range) {
    return _mm512_mask_blend_epi32(in_range, _mm512_set1_epi32(6), i);
  }
  static I Colours(I vb, I mb, I pb, I sector) {
    const I levels =
        _mm512_or_si512(_mm512_or_si512(vb, _mm512_slli_epi32(mb, 8)), _mm512_slli_epi32(pb, 16));
    const int k = static_cast<int>(0x80808080u);
    const I orders = _mm512_setr_epi32(
        static_cast<int>(0x80000102u), static_cast<int>(0x80010002u),
        static_cast<int>(0x80020001u), static_cast<int>(0x80020100u),
        static_cast<int>(0x80010200u), static_cast<int>(0x80000201u), k, k, k, k, k, k, k, k, k, k);
    const I lane_base = _mm512_broadcast_i32x4(_mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C));
    const I order = _mm512_add_epi8(_mm512_permutexvar_epi32(sector, orders), lane_base);
    return _mm512_shuffle_epi8(levels, order);
  }

  static F LoadF(const float *p) { return _mm512_loadu_ps(p); }
  static D LoadD(const float *p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static void StoreFromD(float *p, D x) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(x)); }
  static void StoreF(float *p, F x) { _mm512_storeu_ps(p, x); }
  static void StoreI(uint32_t *p, I x) { _mm512_storeu_si512(p, x); }
  static I LoadI(const uint32_t *p) { return _mm512_loadu_si512(p); }

  // Bytes 0..2 of each pixel whose nibble of `mask` is 0x7, and nothing else:
  // byte 3 and the pixels left out are neither read nor written (a masked-out
  // byte cannot fault either), and read as 0.
  static I LoadColourBytes(const uint8_t *px, __mmask64 mask) {
    return _mm512_maskz_loadu_epi8(mask, px);
  }
  static void StoreColourBytes(uint8_t *px, __mmask64 mask, I colours) {
    _mm512_mask_storeu_epi8(px, mask, colours);
  }
  // Asks for the cache line holding *p, for reading: no value is read, and
  // no address can fault.
  static void Prefetch(const uint8_t *p) {
    _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
  }
};
#endif  // AVX-512 F, DQ, BW, VL

}  // namespace
}  // namespace pxhue

#endif
