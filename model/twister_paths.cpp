// The generator's kernels for each instruction set this build knows, and the choice among
// them by what the processor has: one program for every machine of its kind. The plain
// kernels are the reference; the others are tested word for word against them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "twister.h"

#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
// The GNU check guards the target attribute and __builtin_cpu_supports used below. A 32-bit x86
// build counts only when compiled with SSE2, as the SSE2 kernels carry no target attribute of
// their own. When none of these macros is defined, only the plain kernels are built.
#define TESMARA_TWISTER_X86 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TESMARA_TWISTER_NEON 1
#include <arm_neon.h>
#elif defined(__wasm_simd128__)
#define TESMARA_TWISTER_WASM 1
#include <wasm_simd128.h>
#endif

namespace tesmara::twister {

namespace {

// The plain kernels: one word after another, four seeding chains side by side (each step
// waits for its own chain's multiply only, so the four multiplies overlap).
void SeedPlainly(const std::uint32_t* seeds, std::uint32_t* const* states) {
  // The loop takes four seeds at a time and has no tail for a remainder.
  static_assert(GroupSize % 4 == 0);
  for (std::size_t k = 0; k < GroupSize; k += 4) {
    std::uint32_t a = seeds[k];
    std::uint32_t b = seeds[k + 1];
    std::uint32_t c = seeds[k + 2];
    std::uint32_t d = seeds[k + 3];
    std::uint32_t* const x[4] = {states[k], states[k + 1], states[k + 2], states[k + 3]};
    // Word 0 of a state is the seed itself; the steps that add an index begin at word 1.
    x[0][0] = a;
    x[1][0] = b;
    x[2][0] = c;
    x[3][0] = d;
    for (std::uint32_t i = 1; i < N; ++i) {
      a = SeedStep(a, i);
      b = SeedStep(b, i);
      c = SeedStep(c, i);
      d = SeedStep(d, i);
      x[0][i] = a;
      x[1][i] = b;
      x[2][i] = c;
      x[3][i] = d;
    }
  }
}

// Gives the kernel table a function to point at, while TwistPlainly itself is also called by the
// lane kernels for the words that fill no vector.
void TwistPlain(std::uint32_t* x, std::size_t from, std::size_t to) {
  TwistPlainly(x, from, to);
}

void RealsPlainly(const std::uint32_t* x, std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<double>(Temper(x[k])) * Scale;
}

// Listed first among the available paths, and what KernelsOf falls back on.
constexpr Kernels Plain{TwisterPath::Scalar, SeedPlainly, TwistPlain, RealsPlainly};

}  // namespace

#if TESMARA_TWISTER_X86

// SSE2, which every x86-64 has. It multiplies 32-bit words only in pairs, to 64 bits.
namespace sse2 {
#define TESMARA_LANES_TARGET
struct Lanes {
  using Vec = __m128i;
  static constexpr std::size_t Width = 4;
  static Vec Load(const std::uint32_t* p) {
    // Unaligned, because TwistVector loads from both x + i and x + i + 1, which can't both lie on
    // a 16-byte boundary.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void Store(std::uint32_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Set(std::uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  // _mm_mul_epu32 multiplies lanes 0 and 2 only, so a second product takes lanes 1 and 3 shifted
  // down into their place. The shuffles bring the low 32 bits of each product to the front, and
  // the unpack interleaves them as p0, p1, p2, p3. Dropping the high bits gives the product modulo
  // 2^32, as SeedStep's unsigned multiply does.
  static Vec Multiply(Vec a, Vec b) {
    const Vec even = _mm_mul_epu32(a, b);
    const Vec odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  template <int Bits>
  static Vec ShiftRight(Vec a) {
    return _mm_srli_epi32(a, Bits);
  }
  template <int Bits>
  static Vec ShiftLeft(Vec a) {
    return _mm_slli_epi32(a, Bits);
  }
  // Moves the low bit to the sign and spreads it over the lane: 5 gives 0xffffffff, 4 gives 0.
  // This is the mask that TwistWord makes with 0U - (y & 1U).
  static Vec WhereOdd(Vec a) { return _mm_srai_epi32(_mm_slli_epi32(a, 31), 31); }
  // On entry r[j] holds the j-th word of four seeds' chains; on return it holds four successive
  // words of seed j, ready to store in that seed's state. For rows a, b, c, d, t0 is a0 b0 a1 b1
  // and t2 is c0 d0 c1 d1, so r[0] becomes a0 b0 c0 d0.
  static void Transpose(Vec* r) {
    const Vec t0 = _mm_unpacklo_epi32(r[0], r[1]);
    const Vec t1 = _mm_unpackhi_epi32(r[0], r[1]);
    const Vec t2 = _mm_unpacklo_epi32(r[2], r[3]);
    const Vec t3 = _mm_unpackhi_epi32(r[2], r[3]);
    r[0] = _mm_unpacklo_epi64(t0, t2);
    r[1] = _mm_unpackhi_epi64(t0, t2);
    r[2] = _mm_unpacklo_epi64(t1, t3);
    r[3] = _mm_unpackhi_epi64(t1, t3);
  }
  // A word less 2^31 is a signed one, converted exactly; both steps back are exact too.
  static void StoreReals(double* out, Vec words) {
    // Flipping the top bit subtracts 2^31 in the signed reading: word 0 becomes -2^31, and adding
    // half brings it back to 0; 0xffffffff becomes 2^31 - 1 and ends as 4294967295. Scaled, the
    // results lie in [0, 1).
    const Vec signedWords = _mm_xor_si128(words, Set(UpperBit));
    const __m128d half = _mm_set1_pd(0x1p31);
    const __m128d scale = _mm_set1_pd(Scale);
    const __m128d low = _mm_cvtepi32_pd(signedWords);
    // The conversion reads only the two low lanes, so the upper pair is first moved down.
    const __m128d high = _mm_cvtepi32_pd(_mm_unpackhi_epi64(signedWords, signedWords));
    _mm_storeu_pd(out, _mm_mul_pd(_mm_add_pd(low, half), scale));
    _mm_storeu_pd(out + 2, _mm_mul_pd(_mm_add_pd(high, half), scale));
  }
};
#include "twister_lanes.h"
#undef TESMARA_LANES_TARGET
}  // namespace sse2

// AVX2, on the processors that have it.
namespace avx2 {
// Lets these functions use AVX2 in a program built for less. The members of Lanes need it as much
// as the kernels do, since a function without the target can't inline the intrinsics. Nothing
// marked with it may run before the processor has been checked.
#define TESMARA_LANES_TARGET [[gnu::target("avx2")]]
struct Lanes {
  using Vec = __m256i;
  // SeedLanes asserts that both GroupSize and N are multiples of this width.
  static constexpr std::size_t Width = 8;
  TESMARA_LANES_TARGET static Vec Load(const std::uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  TESMARA_LANES_TARGET static void Store(std::uint32_t* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  TESMARA_LANES_TARGET static Vec Set(std::uint32_t w) {
    return _mm256_set1_epi32(static_cast<int>(w));
  }
  TESMARA_LANES_TARGET static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  TESMARA_LANES_TARGET static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  TESMARA_LANES_TARGET static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  TESMARA_LANES_TARGET static Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  // Keeps the low 32 bits of all eight products, so SSE2's split into even and odd lanes isn't
  // needed.
  TESMARA_LANES_TARGET static Vec Multiply(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
  template <int Bits>
  TESMARA_LANES_TARGET static Vec ShiftRight(Vec a) {
    return _mm256_srli_epi32(a, Bits);
  }
  template <int Bits>
  TESMARA_LANES_TARGET static Vec ShiftLeft(Vec a) {
    return _mm256_slli_epi32(a, Bits);
  }
  TESMARA_LANES_TARGET static Vec WhereOdd(Vec a) {
    return _mm256_srai_epi32(_mm256_slli_epi32(a, 31), 31);
  }
  // Within each 128-bit half as SSE2 does, then the halves exchanged.
  TESMARA_LANES_TARGET static void Transpose(Vec* r) {
    Vec t[8];
    for (int k = 0; k < 8; k += 2) {
      t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
      t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
    }
    // After this step u[0] holds word 0 of rows 0 to 3 in its low half and word 4 of the same rows
    // in its high half; u[4] holds the same for rows 4 to 7.
    Vec u[8];
    for (int k = 0; k < 8; k += 4) {
      u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
      u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
      u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
      u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
      // 0x20 joins the two low halves and 0x31 the two high ones, so r[0] gets word 0 of all eight
      // rows and r[4] gets word 4.
      r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
      r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
    }
  }
  TESMARA_LANES_TARGET static void StoreReals(double* out, Vec words) {
    // The same shift by 2^31 as in the SSE2 form, as AVX2 too converts only signed words to
    // doubles.
    const Vec signedWords = _mm256_xor_si256(words, Set(UpperBit));
    const __m256d half = _mm256_set1_pd(0x1p31);
    const __m256d scale = _mm256_set1_pd(Scale);
    const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(signedWords));
    const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(signedWords, 1));
    _mm256_storeu_pd(out, _mm256_mul_pd(_mm256_add_pd(low, half), scale));
    _mm256_storeu_pd(out + 4, _mm256_mul_pd(_mm256_add_pd(high, half), scale));
  }
};
#include "twister_lanes.h"
#undef TESMARA_LANES_TARGET
}  // namespace avx2

namespace {
constexpr Kernels Sse2{TwisterPath::Sse2, sse2::SeedLanes, sse2::TwistLanes, sse2::RealsLanes};
// Filling the table only takes addresses, so it exists on processors without AVX2 as well;
// Available decides whether it can be reached.
constexpr Kernels Avx2{TwisterPath::Avx2, avx2::SeedLanes, avx2::TwistLanes, avx2::RealsLanes};
}  // namespace

#elif TESMARA_TWISTER_NEON

// NEON, which every 64-bit ARM has.
namespace neon {
#define TESMARA_LANES_TARGET
struct Lanes {
  using Vec = uint32x4_t;
  static constexpr std::size_t Width = 4;
  static Vec Load(const std::uint32_t* p) { return vld1q_u32(p); }
  static void Store(std::uint32_t* p, Vec v) { vst1q_u32(p, v); }
  static Vec Set(std::uint32_t w) { return vdupq_n_u32(w); }
  static Vec And(Vec a, Vec b) { return vandq_u32(a, b); }
  static Vec Or(Vec a, Vec b) { return vorrq_u32(a, b); }
  static Vec Xor(Vec a, Vec b) { return veorq_u32(a, b); }
  static Vec Add(Vec a, Vec b) { return vaddq_u32(a, b); }
  static Vec Multiply(Vec a, Vec b) { return vmulq_u32(a, b); }
  template <int Bits>
  static Vec ShiftRight(Vec a) {
    // The intrinsic needs a compile-time count, which is why the shifts take theirs as a template
    // argument.
    return vshrq_n_u32(a, Bits);
  }
  template <int Bits>
  static Vec ShiftLeft(Vec a) {
    return vshlq_n_u32(a, Bits);
  }
  // Sets all bits of a lane where its low bit is set, the same mask in a single test.
  static Vec WhereOdd(Vec a) { return vtstq_u32(a, vdupq_n_u32(1)); }
  static void Transpose(Vec* r) {
    // a.val[0] holds words 0 and 2 of the first two rows, and a.val[1] words 1 and 3. So the low
    // halves give r[0] and r[1], the high halves r[2] and r[3].
    const uint32x4x2_t a = vtrnq_u32(r[0], r[1]);
    const uint32x4x2_t b = vtrnq_u32(r[2], r[3]);
    r[0] = vcombine_u32(vget_low_u32(a.val[0]), vget_low_u32(b.val[0]));
    r[1] = vcombine_u32(vget_low_u32(a.val[1]), vget_low_u32(b.val[1]));
    r[2] = vcombine_u32(vget_high_u32(a.val[0]), vget_high_u32(b.val[0]));
    r[3] = vcombine_u32(vget_high_u32(a.val[1]), vget_high_u32(b.val[1]));
  }
  // Widened to 64 bits, every word converts exactly.
  static void StoreReals(double* out, Vec words) {
    vst1q_f64(out, vmulq_n_f64(vcvtq_f64_u64(vmovl_u32(vget_low_u32(words))), Scale));
    vst1q_f64(out + 2, vmulq_n_f64(vcvtq_f64_u64(vmovl_u32(vget_high_u32(words))), Scale));
  }
};
#include "twister_lanes.h"
#undef TESMARA_LANES_TARGET
}  // namespace neon

namespace {
constexpr Kernels Neon{TwisterPath::Neon, neon::SeedLanes, neon::TwistLanes, neon::RealsLanes};
}  // namespace

#elif TESMARA_TWISTER_WASM

// WebAssembly's 128-bit SIMD, where the build asks for it (-msimd128).
namespace simd128 {
#define TESMARA_LANES_TARGET
struct Lanes {
  using Vec = v128_t;
  static constexpr std::size_t Width = 4;
  static Vec Load(const std::uint32_t* p) { return wasm_v128_load(p); }
  static void Store(std::uint32_t* p, Vec v) { wasm_v128_store(p, v); }
  static Vec Set(std::uint32_t w) { return wasm_u32x4_splat(w); }
  static Vec And(Vec a, Vec b) { return wasm_v128_and(a, b); }
  static Vec Or(Vec a, Vec b) { return wasm_v128_or(a, b); }
  static Vec Xor(Vec a, Vec b) { return wasm_v128_xor(a, b); }
  static Vec Add(Vec a, Vec b) { return wasm_i32x4_add(a, b); }
  static Vec Multiply(Vec a, Vec b) { return wasm_i32x4_mul(a, b); }
  template <int Bits>
  static Vec ShiftRight(Vec a) {
    return wasm_u32x4_shr(a, Bits);
  }
  template <int Bits>
  static Vec ShiftLeft(Vec a) {
    return wasm_i32x4_shl(a, Bits);
  }
  static Vec WhereOdd(Vec a) { return wasm_i32x4_shr(wasm_i32x4_shl(a, 31), 31); }
  static void Transpose(Vec* r) {
    // Indices 0 to 3 pick from the first vector and 4 to 7 from the second, so t0 is r[0]'s word
    // 0, r[1]'s word 0, then word 1 of each.
    const Vec t0 = wasm_i32x4_shuffle(r[0], r[1], 0, 4, 1, 5);
    const Vec t1 = wasm_i32x4_shuffle(r[0], r[1], 2, 6, 3, 7);
    const Vec t2 = wasm_i32x4_shuffle(r[2], r[3], 0, 4, 1, 5);
    const Vec t3 = wasm_i32x4_shuffle(r[2], r[3], 2, 6, 3, 7);
    r[0] = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);
    r[1] = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);
    r[2] = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);
    r[3] = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);
  }
  static void StoreReals(double* out, Vec words) {
    const Vec scale = wasm_f64x2_splat(Scale);
    // This conversion reads unsigned words, so no shift by 2^31 is needed, but it takes only the
    // two low lanes; the upper pair is moved down for the second store.
    wasm_v128_store(out, wasm_f64x2_mul(wasm_f64x2_convert_low_u32x4(words), scale));
    const Vec high = wasm_i32x4_shuffle(words, words, 2, 3, 2, 3);
    wasm_v128_store(out + 2, wasm_f64x2_mul(wasm_f64x2_convert_low_u32x4(high), scale));
  }
};
#include "twister_lanes.h"
#undef TESMARA_LANES_TARGET
}  // namespace simd128

namespace {
constexpr Kernels Simd128{TwisterPath::Simd128, simd128::SeedLanes, simd128::TwistLanes,
                          simd128::RealsLanes};
}  // namespace

#endif

namespace {

// The paths this machine runs, narrowest first, worked out once.
struct Available {
  // Three slots suffice for x86, the longest list: plain, SSE2 and AVX2. Another set there needs a
  // larger array. Entries from Count on are null.
  std::array<const Kernels*, 3> Paths{};
  std::size_t Count = 0;

  Available() {
    // Added unconditionally, so Count is at least 1, which WidestTwisterPath relies on when it
    // reads Count - 1.
    Paths[Count++] = &Plain;
#if TESMARA_TWISTER_X86
    Paths[Count++] = &Sse2;
    // Only AVX2 is asked of the processor at run time; the SSE2 kernels use what the build already
    // requires.
    if (__builtin_cpu_supports("avx2")) Paths[Count++] = &Avx2;
#elif TESMARA_TWISTER_NEON
    Paths[Count++] = &Neon;
#elif TESMARA_TWISTER_WASM
    Paths[Count++] = &Simd128;
#endif
  }
};

const Available& AvailablePaths() noexcept {
  // Built on the first call, with concurrent first calls waiting for it, so it is ready even for
  // static initializers in other files.
  static const Available available;
  return available;
}

}  // namespace

const Kernels& KernelsOf(TwisterPath path) noexcept {
  const Available& available = AvailablePaths();
  for (std::size_t k = 0; k < available.Count; ++k) {
    if (available.Paths[k]->Path == path) return *available.Paths[k];
  }
  // A path that isn't available, such as Avx2 on a processor without it, gets the plain kernels,
  // whose Path reads Scalar. The reference stays valid for the whole program, as the tables are
  // static.
  return Plain;
}

}  // namespace tesmara::twister

namespace tesmara {

// Scalar comes first and the widest last. Building the vector allocates, so this one isn't
// noexcept.
std::vector<TwisterPath> TwisterPaths() {
  const auto& available = twister::AvailablePaths();
  std::vector<TwisterPath> paths;
  for (std::size_t k = 0; k < available.Count; ++k) paths.push_back(available.Paths[k]->Path);
  return paths;
}

TwisterPath WidestTwisterPath() noexcept {
  const auto& available = twister::AvailablePaths();
  // The list runs narrowest first, so the last entry is the widest: on x86 without AVX2, Count is
  // 2 and Paths[1] is SSE2.
  return available.Paths[available.Count - 1]->Path;
}

const char* TwisterPathName(TwisterPath path) noexcept {
  // No default case, so a compiler's switch warning can point out an enumerator that has no name
  // here.
  switch (path) {
    case TwisterPath::Scalar:
      return "scalar";
    case TwisterPath::Sse2:
      return "SSE2";
    case TwisterPath::Avx2:
      return "AVX2";
    case TwisterPath::Neon:
      return "NEON";
    case TwisterPath::Simd128:
      return "simd128";
  }
  // Reached only by a value outside the cases above; the name agrees with KernelsOf, which gives
  // such a value the plain kernels.
  return "scalar";
}

}  // namespace tesmara
