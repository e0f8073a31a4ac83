// The Mersenne Twister over the SIMD lanes of one instruction set, written once for all of
// them. twister_paths.cpp includes this file once for each set it builds, inside that set's
// namespace, after defining there `Lanes` (the set's operations on a vector `Lanes::Vec` of
// `Lanes::Width` 32-bit words) and TESMARA_LANES_TARGET (the set's target attribute, or
// nothing): so no include guard. Every function gets the set's target, so that one program
// holds the kernels of several sets and runs the one the processor has.
//
// Each result is the plain kernel's, word for word: the lanes only do side by side what the
// plain form does one word after another.

// The words [from, to) of the twist in place (see TwistPlainly): a vector where its
// words lie on one side of N - M and before N - 1, the plain form for the others. A vector
// of words i..i+W-1 below N - M reads the old words up to i + W and i + M + W - 1; above,
// it reads words N - M places back, all twisted already since W < N - M.
TESMARA_LANES_TARGET inline void TwistVector(std::uint32_t* x, std::size_t i, std::size_t far) {
  using Vec = Lanes::Vec;
  const Vec y = Lanes::Or(Lanes::And(Lanes::Load(x + i), Lanes::Set(UpperBit)),
                          Lanes::And(Lanes::Load(x + i + 1), Lanes::Set(LowerBits)));
  const Vec shifted = Lanes::Xor(Lanes::Load(x + far), Lanes::ShiftRight<1>(y));
  Lanes::Store(x + i, Lanes::Xor(shifted, Lanes::And(Lanes::Set(Matrix), Lanes::WhereOdd(y))));
}

TESMARA_LANES_TARGET void TwistLanes(std::uint32_t* x, std::size_t from, std::size_t to) {
  constexpr std::size_t W = Lanes::Width;
  std::size_t i = from;
  const std::size_t lowEnd = to < N - M ? to : N - M;
  for (; i + W <= lowEnd; i += W) TwistVector(x, i, i + M);
  if (i < lowEnd) {
    TwistPlainly(x, i, lowEnd);
    i = lowEnd;
  }
  const std::size_t highEnd = to < N - 1 ? to : N - 1;
  for (; i + W <= highEnd; i += W) TwistVector(x, i, i + M - N);
  TwistPlainly(x, i, to);
}

// count words tempered and scaled by 2^-32 into out.
TESMARA_LANES_TARGET void RealsLanes(const std::uint32_t* x, std::size_t count, double* out) {
  using Vec = Lanes::Vec;
  constexpr std::size_t W = Lanes::Width;
  const Vec b = Lanes::Set(TemperB);
  const Vec c = Lanes::Set(TemperC);
  std::size_t k = 0;
  for (; k + W <= count; k += W) {
    Vec y = Lanes::Load(x + k);
    y = Lanes::Xor(y, Lanes::ShiftRight<11>(y));
    y = Lanes::Xor(y, Lanes::And(Lanes::ShiftLeft<7>(y), b));
    y = Lanes::Xor(y, Lanes::And(Lanes::ShiftLeft<15>(y), c));
    y = Lanes::Xor(y, Lanes::ShiftRight<18>(y));
    Lanes::StoreReals(out + k, y);
  }
  for (; k < count; ++k) out[k] = static_cast<double>(Temper(x[k])) * Scale;
}

// The seeding of GroupSize seeds, one seed a lane: a seed's chain is serial, its steps wait
// for one another's multiply, but the lanes' chains are independent, and so are the
// vectors' (GroupSize / W of them, in flight together). Every W steps the W vectors of a
// chain, word by word, are turned into W vectors, seed by seed, and stored.
TESMARA_LANES_TARGET void SeedLanes(const std::uint32_t* seeds, std::uint32_t* const* states) {
  using Vec = Lanes::Vec;
  constexpr std::size_t W = Lanes::Width;
  constexpr std::size_t Chains = GroupSize / W;
  static_assert(GroupSize % W == 0 && N % W == 0);
  const Vec factor = Lanes::Set(SeedFactor);
  Vec chain[Chains];
  for (std::size_t c = 0; c < Chains; ++c) chain[c] = Lanes::Load(seeds + c * W);
  for (std::size_t start = 0; start < N; start += W) {
    for (std::size_t c = 0; c < Chains; ++c) {
      Vec rows[W];
      for (std::size_t j = 0; j < W; ++j) {
        const std::size_t i = start + j;
        if (i != 0) {
          const Vec mixed = Lanes::Xor(chain[c], Lanes::ShiftRight<30>(chain[c]));
          chain[c] =
              Lanes::Add(Lanes::Multiply(mixed, factor), Lanes::Set(static_cast<std::uint32_t>(i)));
        }
        rows[j] = chain[c];
      }
      Lanes::Transpose(rows);
      for (std::size_t j = 0; j < W; ++j) Lanes::Store(states[c * W + j] + start, rows[j]);
    }
  }
}
