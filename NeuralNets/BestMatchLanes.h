// Internal: Lanes8, eight doubles side by side (the eight units of one
// packed block), so that each best-match kernel is written once for every
// instruction set. What a Lanes8 is depends on the flags its source is
// compiled with: one AVX-512 register (-mavx512f), two AVX registers
// (-mavx2) or four SSE2 registers (x86-64's base). Include it only where
// KOHPORT_HAS_LANES8 is defined (an x86 compiler with at least SSE2).
//
// Every operation works lane by lane and rounds as its scalar form does:
// +, - and * round each result on its own; MulAdd and NegMulAdd are fused
// (one rounding) and exist only where the source is compiled for FMA. A
// mask holds one bit per lane, lane l in bit l.
//
// Each source that includes this header gets its own copy (everything here
// has internal linkage), so no function compiled for a wide instruction set
// can be picked by the linker for code that runs without it. For the same
// reason the sources compiled with wider flags use no standard-library
// templates.
#ifndef KOHPORT_NEURALNETS_BESTMATCHLANES_H
#define KOHPORT_NEURALNETS_BESTMATCHLANES_H

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define KOHPORT_HAS_LANES8 1
#include <immintrin.h>
#endif

#if defined(KOHPORT_HAS_LANES8)
namespace kohport::detail {
namespace {

#if defined(__AVX512F__)
#define KOHPORT_LANES_FUSED 1

struct Lanes8 {
  __m512d v;
};
using Mask8 = __mmask8;

inline Lanes8 Zero() {
  return {_mm512_setzero_pd()};
}
inline Lanes8 Broadcast(double x) {
  return {_mm512_set1_pd(x)};
}
inline Lanes8 Load(const double* p) {
  return {_mm512_loadu_pd(p)};
}
inline void Store(double* p, Lanes8 a) {
  _mm512_storeu_pd(p, a.v);
}
inline Lanes8 operator+(Lanes8 a, Lanes8 b) {
  return {_mm512_add_pd(a.v, b.v)};
}
inline Lanes8 operator-(Lanes8 a, Lanes8 b) {
  return {_mm512_sub_pd(a.v, b.v)};
}
inline Lanes8 operator*(Lanes8 a, Lanes8 b) {
  return {_mm512_mul_pd(a.v, b.v)};
}
// a * b + c and c - a * b, rounded once.
inline Lanes8 MulAdd(Lanes8 a, Lanes8 b, Lanes8 c) {
  return {_mm512_fmadd_pd(a.v, b.v, c.v)};
}
inline Lanes8 NegMulAdd(Lanes8 a, Lanes8 b, Lanes8 c) {
  return {_mm512_fnmadd_pd(a.v, b.v, c.v)};
}
// a < b and a <= b per lane (false where either is NaN).
inline Mask8 Less(Lanes8 a, Lanes8 b) {
  return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ);
}
inline Mask8 LessEqual(Lanes8 a, Lanes8 b) {
  return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ);
}
inline unsigned Bits(Mask8 m) {
  return m;
}
// Per lane: m ? a : b.
inline Lanes8 Select(Mask8 m, Lanes8 a, Lanes8 b) {
  return {_mm512_mask_blend_pd(m, b.v, a.v)};
}
// Per lane: the larger of a and b, and the square root (correctly rounded).
inline Lanes8 Max(Lanes8 a, Lanes8 b) {
  return {_mm512_mask_max_pd(a.v, 0xFF, a.v, b.v)};
}
inline Lanes8 Sqrt(Lanes8 a) {
  return {_mm512_mask_sqrt_pd(a.v, 0xFF, a.v)};
}
// Every lane the smallest of a's lanes (a holds no NaN).
inline Lanes8 Smallest(Lanes8 a) {
  const __m512i halves = _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4);
  const __m512i pairs = _mm512_set_epi64(5, 4, 7, 6, 1, 0, 3, 2);
  const __m512i neighbours = _mm512_set_epi64(6, 7, 4, 5, 2, 3, 0, 1);
  // The masked forms with every lane set: the plain ones start from an
  // undefined vector that GCC 12 warns about.
  const auto min = [](__m512d x, __m512d y) { return _mm512_mask_min_pd(x, 0xFF, x, y); };
  __m512d m = min(a.v, _mm512_mask_permutexvar_pd(a.v, 0xFF, halves, a.v));
  m = min(m, _mm512_mask_permutexvar_pd(m, 0xFF, pairs, m));
  return {min(m, _mm512_mask_permutexvar_pd(m, 0xFF, neighbours, m))};
}

// Floats16: sixteen floats, the eight units of two packed blocks side by
// side (block b in lanes 0-7, block b1 in lanes 8-15), for the filter's
// single-precision pass. Rounding as for Lanes8.
struct Floats16 {
  __m512 v;
};

inline Floats16 Zero16() {
  return {_mm512_setzero_ps()};
}
inline Floats16 Broadcast16(float x) {
  return {_mm512_set1_ps(x)};
}
// Eight floats from a, then eight from b.
inline Floats16 LoadPair(const float* a, const float* b) {
  const __m512d lo = _mm512_castpd256_pd512(_mm256_loadu_pd(reinterpret_cast<const double*>(a)));
  return {_mm512_castpd_ps(_mm512_mask_insertf64x4(
      lo, 0xFF, lo, _mm256_loadu_pd(reinterpret_cast<const double*>(b)), 1))};
}
inline Floats16 Load16(const float* p) {
  return {_mm512_loadu_ps(p)};
}
inline void Store(float* p, Floats16 a) {
  _mm512_storeu_ps(p, a.v);
}
inline Floats16 operator+(Floats16 a, Floats16 b) {
  return {_mm512_add_ps(a.v, b.v)};
}
inline Floats16 operator-(Floats16 a, Floats16 b) {
  return {_mm512_sub_ps(a.v, b.v)};
}
inline Floats16 MulAdd(Floats16 a, Floats16 b, Floats16 c) {
  return {_mm512_fmadd_ps(a.v, b.v, c.v)};
}
inline Floats16 NegMulAdd(Floats16 a, Floats16 b, Floats16 c) {
  return {_mm512_fnmadd_ps(a.v, b.v, c.v)};
}
// Bit l set where lane l has a <= b (false where either is NaN).
inline unsigned LessEqualBits(Floats16 a, Floats16 b) {
  return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ);
}
// Bit l set where lane l has a < b (false where either is NaN).
inline unsigned LessBits(Floats16 a, Floats16 b) {
  return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ);
}
// The smallest lane (a holds no NaN).
inline float Least(Floats16 a) {
  const auto min = [](__m512 x, __m512 y) { return _mm512_mask_min_ps(x, 0xFFFF, x, y); };
  __m512 m = min(a.v, _mm512_mask_shuffle_f32x4(a.v, 0xFFFF, a.v, a.v, 0x4E));
  m = min(m, _mm512_mask_shuffle_f32x4(m, 0xFFFF, m, m, 0xB1));
  m = min(m, _mm512_mask_permute_ps(m, 0xFFFF, m, 0x4E));
  m = min(m, _mm512_mask_permute_ps(m, 0xFFFF, m, 0xB1));
  return _mm512_cvtss_f32(m);
}
// Per lane: bit l of m ? a : b.
inline Floats16 Select(unsigned m, Floats16 a, Floats16 b) {
  return {_mm512_mask_blend_ps(static_cast<__mmask16>(m), b.v, a.v)};
}
// Per lane: a < b ? x : y (y where either is NaN).
inline Floats16 SelectLess(Floats16 a, Floats16 b, Floats16 x, Floats16 y) {
  return {_mm512_mask_blend_ps(_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ), y.v, x.v)};
}
inline Floats16 Min(Floats16 a, Floats16 b) {
  return {_mm512_mask_min_ps(a.v, 0xFFFF, a.v, b.v)};
}
inline Floats16 Max(Floats16 a, Floats16 b) {
  return {_mm512_mask_max_ps(a.v, 0xFFFF, a.v, b.v)};
}
inline Floats16 operator*(Floats16 a, Floats16 b) {
  return {_mm512_mul_ps(a.v, b.v)};
}
inline Floats16 Sqrt(Floats16 a) {
  return {_mm512_mask_sqrt_ps(a.v, 0xFFFF, a.v)};
}
// Lanes 8h to 8h + 7 as doubles (exact).
template <int H>
inline Lanes8 Doubles(Floats16 a) {
  const __m256d half =
      _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xF, _mm512_castps_pd(a.v), H);
  return {_mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xFF, _mm256_castpd_ps(half))};
}

#elif defined(__AVX2__)
#if defined(__FMA__)
#define KOHPORT_LANES_FUSED 1
#endif

struct Lanes8 {
  __m256d lo, hi;
};
struct Mask8 {
  __m256d lo, hi;
};

inline Lanes8 Zero() {
  return {_mm256_setzero_pd(), _mm256_setzero_pd()};
}
inline Lanes8 Broadcast(double x) {
  const __m256d v = _mm256_set1_pd(x);
  return {v, v};
}
inline Lanes8 Load(const double* p) {
  return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)};
}
inline void Store(double* p, Lanes8 a) {
  _mm256_storeu_pd(p, a.lo);
  _mm256_storeu_pd(p + 4, a.hi);
}
inline Lanes8 operator+(Lanes8 a, Lanes8 b) {
  return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)};
}
inline Lanes8 operator-(Lanes8 a, Lanes8 b) {
  return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)};
}
inline Lanes8 operator*(Lanes8 a, Lanes8 b) {
  return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)};
}
#if defined(__FMA__)
inline Lanes8 MulAdd(Lanes8 a, Lanes8 b, Lanes8 c) {
  return {_mm256_fmadd_pd(a.lo, b.lo, c.lo), _mm256_fmadd_pd(a.hi, b.hi, c.hi)};
}
inline Lanes8 NegMulAdd(Lanes8 a, Lanes8 b, Lanes8 c) {
  return {_mm256_fnmadd_pd(a.lo, b.lo, c.lo), _mm256_fnmadd_pd(a.hi, b.hi, c.hi)};
}
#endif
inline Mask8 Less(Lanes8 a, Lanes8 b) {
  return {_mm256_cmp_pd(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LT_OQ)};
}
inline Mask8 LessEqual(Lanes8 a, Lanes8 b) {
  return {_mm256_cmp_pd(a.lo, b.lo, _CMP_LE_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LE_OQ)};
}
inline unsigned Bits(Mask8 m) {
  return static_cast<unsigned>(_mm256_movemask_pd(m.lo) | (_mm256_movemask_pd(m.hi) << 4));
}
inline Lanes8 Select(Mask8 m, Lanes8 a, Lanes8 b) {
  return {_mm256_blendv_pd(b.lo, a.lo, m.lo), _mm256_blendv_pd(b.hi, a.hi, m.hi)};
}
inline Lanes8 Max(Lanes8 a, Lanes8 b) {
  return {_mm256_max_pd(a.lo, b.lo), _mm256_max_pd(a.hi, b.hi)};
}
inline Lanes8 Sqrt(Lanes8 a) {
  return {_mm256_sqrt_pd(a.lo), _mm256_sqrt_pd(a.hi)};
}
inline Lanes8 Smallest(Lanes8 a) {
  __m256d m = _mm256_min_pd(a.lo, a.hi);
  m = _mm256_min_pd(m, _mm256_permute2f128_pd(m, m, 1));
  m = _mm256_min_pd(m, _mm256_permute_pd(m, 5));
  return {m, m};
}

#if defined(__FMA__)
// Floats16 (see the AVX-512 form): two AVX registers, one per block.
struct Floats16 {
  __m256 lo, hi;
};

inline Floats16 Zero16() {
  return {_mm256_setzero_ps(), _mm256_setzero_ps()};
}
inline Floats16 Broadcast16(float x) {
  const __m256 v = _mm256_set1_ps(x);
  return {v, v};
}
inline Floats16 LoadPair(const float* a, const float* b) {
  return {_mm256_loadu_ps(a), _mm256_loadu_ps(b)};
}
inline Floats16 Load16(const float* p) {
  return {_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)};
}
inline void Store(float* p, Floats16 a) {
  _mm256_storeu_ps(p, a.lo);
  _mm256_storeu_ps(p + 8, a.hi);
}
inline Floats16 operator+(Floats16 a, Floats16 b) {
  return {_mm256_add_ps(a.lo, b.lo), _mm256_add_ps(a.hi, b.hi)};
}
inline Floats16 operator-(Floats16 a, Floats16 b) {
  return {_mm256_sub_ps(a.lo, b.lo), _mm256_sub_ps(a.hi, b.hi)};
}
inline Floats16 MulAdd(Floats16 a, Floats16 b, Floats16 c) {
  return {_mm256_fmadd_ps(a.lo, b.lo, c.lo), _mm256_fmadd_ps(a.hi, b.hi, c.hi)};
}
inline Floats16 NegMulAdd(Floats16 a, Floats16 b, Floats16 c) {
  return {_mm256_fnmadd_ps(a.lo, b.lo, c.lo), _mm256_fnmadd_ps(a.hi, b.hi, c.hi)};
}
inline unsigned LessEqualBits(Floats16 a, Floats16 b) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a.lo, b.lo, _CMP_LE_OQ)) |
                               (_mm256_movemask_ps(_mm256_cmp_ps(a.hi, b.hi, _CMP_LE_OQ)) << 8));
}
inline unsigned LessBits(Floats16 a, Floats16 b) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a.lo, b.lo, _CMP_LT_OQ)) |
                               (_mm256_movemask_ps(_mm256_cmp_ps(a.hi, b.hi, _CMP_LT_OQ)) << 8));
}
inline float Least(Floats16 a) {
  __m256 m = _mm256_min_ps(a.lo, a.hi);
  m = _mm256_min_ps(m, _mm256_permute2f128_ps(m, m, 1));
  m = _mm256_min_ps(m, _mm256_permute_ps(m, 0x4E));
  m = _mm256_min_ps(m, _mm256_permute_ps(m, 0xB1));
  return _mm256_cvtss_f32(m);
}
inline Floats16 Select(unsigned m, Floats16 a, Floats16 b) {
  const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const auto lanes = [&bit](unsigned byte) {
    const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(byte)), bit);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(set, bit));
  };
  return {_mm256_blendv_ps(b.lo, a.lo, lanes(m & 0xFFu)),
          _mm256_blendv_ps(b.hi, a.hi, lanes((m >> 8) & 0xFFu))};
}
inline Floats16 SelectLess(Floats16 a, Floats16 b, Floats16 x, Floats16 y) {
  return {_mm256_blendv_ps(y.lo, x.lo, _mm256_cmp_ps(a.lo, b.lo, _CMP_LT_OQ)),
          _mm256_blendv_ps(y.hi, x.hi, _mm256_cmp_ps(a.hi, b.hi, _CMP_LT_OQ))};
}
inline Floats16 Min(Floats16 a, Floats16 b) {
  return {_mm256_min_ps(a.lo, b.lo), _mm256_min_ps(a.hi, b.hi)};
}
inline Floats16 Max(Floats16 a, Floats16 b) {
  return {_mm256_max_ps(a.lo, b.lo), _mm256_max_ps(a.hi, b.hi)};
}
inline Floats16 operator*(Floats16 a, Floats16 b) {
  return {_mm256_mul_ps(a.lo, b.lo), _mm256_mul_ps(a.hi, b.hi)};
}
inline Floats16 Sqrt(Floats16 a) {
  return {_mm256_sqrt_ps(a.lo), _mm256_sqrt_ps(a.hi)};
}
template <int H>
inline Lanes8 Doubles(Floats16 a) {
  const __m256 v = H == 0 ? a.lo : a.hi;
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}
#endif

#else

struct Lanes8 {
  __m128d v[4];
};
struct Mask8 {
  __m128d v[4];
};

inline Lanes8 Zero() {
  const __m128d z = _mm_setzero_pd();
  return {{z, z, z, z}};
}
inline Lanes8 Broadcast(double x) {
  const __m128d v = _mm_set1_pd(x);
  return {{v, v, v, v}};
}
inline Lanes8 Load(const double* p) {
  return {{_mm_loadu_pd(p), _mm_loadu_pd(p + 2), _mm_loadu_pd(p + 4), _mm_loadu_pd(p + 6)}};
}
inline void Store(double* p, Lanes8 a) {
  for (int k = 0; k < 4; ++k) _mm_storeu_pd(p + 2 * k, a.v[k]);
}
inline Lanes8 operator+(Lanes8 a, Lanes8 b) {
  return {{_mm_add_pd(a.v[0], b.v[0]), _mm_add_pd(a.v[1], b.v[1]), _mm_add_pd(a.v[2], b.v[2]),
           _mm_add_pd(a.v[3], b.v[3])}};
}
inline Lanes8 operator-(Lanes8 a, Lanes8 b) {
  return {{_mm_sub_pd(a.v[0], b.v[0]), _mm_sub_pd(a.v[1], b.v[1]), _mm_sub_pd(a.v[2], b.v[2]),
           _mm_sub_pd(a.v[3], b.v[3])}};
}
inline Lanes8 operator*(Lanes8 a, Lanes8 b) {
  return {{_mm_mul_pd(a.v[0], b.v[0]), _mm_mul_pd(a.v[1], b.v[1]), _mm_mul_pd(a.v[2], b.v[2]),
           _mm_mul_pd(a.v[3], b.v[3])}};
}
inline Mask8 Less(Lanes8 a, Lanes8 b) {
  return {{_mm_cmplt_pd(a.v[0], b.v[0]), _mm_cmplt_pd(a.v[1], b.v[1]), _mm_cmplt_pd(a.v[2], b.v[2]),
           _mm_cmplt_pd(a.v[3], b.v[3])}};
}
inline Mask8 LessEqual(Lanes8 a, Lanes8 b) {
  return {{_mm_cmple_pd(a.v[0], b.v[0]), _mm_cmple_pd(a.v[1], b.v[1]), _mm_cmple_pd(a.v[2], b.v[2]),
           _mm_cmple_pd(a.v[3], b.v[3])}};
}
inline unsigned Bits(Mask8 m) {
  return static_cast<unsigned>(_mm_movemask_pd(m.v[0]) | (_mm_movemask_pd(m.v[1]) << 2) |
                               (_mm_movemask_pd(m.v[2]) << 4) | (_mm_movemask_pd(m.v[3]) << 6));
}
inline Lanes8 Select(Mask8 m, Lanes8 a, Lanes8 b) {
  Lanes8 r;
  for (int k = 0; k < 4; ++k)
    r.v[k] = _mm_or_pd(_mm_and_pd(m.v[k], a.v[k]), _mm_andnot_pd(m.v[k], b.v[k]));
  return r;
}

#endif

}  // namespace
}  // namespace kohport::detail
#endif

#endif
