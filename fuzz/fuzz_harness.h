// What every fuzz target shares: the input decoder (layout, settings, host
// floating-point state, pixel bytes), blocks that end exactly at the last
// byte a layout may touch, the check that each set's table is its own, and
// the other checks. The same code runs under
// libFuzzer (clang, ASan + UBSan) and in the replay test of the gcc builds.
#ifndef PX_FUZZ_HARNESS_H
#define PX_FUZZ_HARNESS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "px_bytes.h"
#include "px_fpstate.h"
#include "px_isa_suite.h"
#if !defined(PXFUZZ_LIBFUZZER)
#include "px_protected_pages.h"
#endif

namespace pxfuzz {

// A failed check. Under libFuzzer it prints what was called and aborts,
// which libFuzzer reports as a crash and saves the input; the replay test
// sets a handler that turns it into a test failure.
using FailHandler = void (*)(const std::string &message);
inline FailHandler &FailHandlerSlot() {
  static FailHandler handler = nullptr;
  return handler;
}

[[noreturn]] inline void Fail(const std::string &what, const std::string &call) {
  const std::string message = what + "\n  call: " + call;
  if (FailHandlerSlot() != nullptr) FailHandlerSlot()(message);
  std::fprintf(stderr, "px fuzz check failed: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// Reads the fuzz input front to back; past its end every read gives 0.
class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  int32_t I32() {
    const uint32_t u = U32();
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }

  // An integer setting: raw bits, one of the edges, a small value, or an
  // edge moved by -2..2.
  int32_t Setting(const std::vector<int32_t> &edges) {
    const uint8_t mode = Byte();
    switch (mode % 4) {
      case 0: return I32();
      case 1: return edges[Byte() % edges.size()];
      case 2: return static_cast<int8_t>(Byte());
      default: {
        const int64_t v = int64_t{edges[Byte() % edges.size()]} + Byte() % 5 - 2;
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
      }
    }
  }

  // A float setting: raw 32-bit patterns (NaNs, infinities, denormals,
  // huge values), one of the edges, a small value in steps of 1/16, or an
  // edge moved by a few units in the last place.
  float Float(const std::vector<float> &edges) {
    const uint8_t mode = Byte();
    switch (mode % 4) {
      case 0: return FromBits(U32());
      case 1: return edges[Byte() % edges.size()];
      case 2: return static_cast<float>(static_cast<int16_t>(U16())) / 16.0f;
      default: {
        const float e = edges[Byte() % edges.size()];
        uint32_t bits;
        std::memcpy(&bits, &e, sizeof bits);
        return FromBits(bits + static_cast<uint32_t>(static_cast<int32_t>(Byte() % 7) - 3));
      }
    }
  }

  // `count` pixel bytes: the rest of the input, repeated; a fixed pattern
  // when nothing is left.
  std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> out(count);
    const size_t left = size_ - at_;
    for (size_t i = 0; i < count; ++i)
      out[i] = left > 0 ? data_[at_ + i % left] : static_cast<uint8_t>(i * 37 + 11);
    return out;
  }

  static float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// Floats every target draws from besides raw bits.
inline std::vector<float> FloatEdges() {
  return {0.0f,
          -0.0f,
          1.0f,
          -1.0f,
          0.5f,
          -0.5f,
          0.99999994f,
          -0.99999994f,
          1.00000012f,
          2.0f,
          3.5f,
          100.0f,
          359.99997f,
          360.0f,
          -360.0f,
          720.0f,
          -420.0f,
          -419.99997f,
          Input::FromBits(0x00000001),   // smallest denormal
          Input::FromBits(0x80000001),
          Input::FromBits(0x007FFFFF),   // largest denormal
          Input::FromBits(0x00800000),   // smallest normal
          Input::FromBits(0x7F7FFFFF),   // largest finite
          Input::FromBits(0xFF7FFFFF),
          Input::FromBits(0x7F800000),   // infinity
          Input::FromBits(0xFF800000),
          Input::FromBits(0x7FC00000),   // quiet NaN
          Input::FromBits(0xFFC00000),
          Input::FromBits(0x7F800001),   // signalling NaN
          2147483648.0f,
          2147483520.0f,                 // the largest float below 2^31
          -2147483648.0f,
          16777216.0f};
}

// How the rows lie relative to each other.
enum class StrideKind {
  kTight,             // 4 * width
  kPadded,            // 4 * width plus whole pixels
  kOdd,               // 4 * width plus 1, 2 or 3 (mod 4): rows not 4-byte aligned
  kOverlapping,       // 0 < stride < 4 * width
  kNegative,          // rows towards lower addresses, maybe padded
  kNegativeOverlap,   // -4 * width <= stride < 0
  kZero,              // every row at the same address
  kArbitrary,         // any 32-bit value for one row, else a small one
};
constexpr int kStrideKinds = 8;

inline const char *StrideKindName(StrideKind k) {
  switch (k) {
    case StrideKind::kTight: return "tight";
    case StrideKind::kPadded: return "padded";
    case StrideKind::kOdd: return "odd";
    case StrideKind::kOverlapping: return "overlapping";
    case StrideKind::kNegative: return "negative";
    case StrideKind::kNegativeOverlap: return "negative overlapping";
    case StrideKind::kZero: return "zero";
    case StrideKind::kArbitrary: return "arbitrary";
  }
  return "?";
}

struct Layout {
  int32_t width, height, stride;
  StrideKind kind;
};

// A byte range relative to the image pointer: [low, low + size).
struct Span {
  int64_t low;
  uint64_t size;
};

// The bytes the per-pixel exports (pxtone, pxvivid, pxhue) and f_USM may
// touch: for each row y below height, the width pixels from y * stride, up
// to byte 2 of the last pixel of the row highest in memory. Byte 3 of that
// pixel is the host's and lies past the end, like the bytes after it.
// Empty when width or height is 0 or less.
inline Span RowSpan(int32_t width, int32_t height, int32_t stride) {
  if (width <= 0 || height <= 0) return Span{0, 0};
  const int64_t last = int64_t{height - 1} * stride;
  const int64_t low = last < 0 ? last : 0;
  const int64_t high = (last > 0 ? last : 0) + 4 * int64_t{width} - 1;
  return Span{low, static_cast<uint64_t>(high - low)};
}

// The blur's block: height * stride bytes from the image pointer for a
// layout pxfocus accepts (height >= 0, stride >= 0, stride >= 4 * width),
// which the blur rewrites whole; for a layout it refuses, the rows' bytes as
// above, which it must not touch.
inline bool FocusAccepts(int32_t width, int32_t height, int32_t stride) {
  return height >= 0 && stride >= 0 && int64_t{stride} >= 4 * int64_t{width};
}
inline Span FocusSpan(int32_t width, int32_t height, int32_t stride) {
  if (FocusAccepts(width, height, stride))
    return Span{0, static_cast<uint64_t>(int64_t{height} * stride)};
  return RowSpan(width, height, stride);
}

using SpanOf = Span (*)(int32_t, int32_t, int32_t);

// Width and height -2..64, then a stride of one of the kinds. A layout
// whose span would pass `max_span` bytes falls back to tight rows.
inline Layout ReadLayout(Input &in, SpanOf span_of, uint64_t max_span = uint64_t{1} << 20) {
  Layout L{};
  L.width = static_cast<int32_t>(in.Byte() % 67) - 2;
  L.height = static_cast<int32_t>(in.Byte() % 67) - 2;
  L.kind = static_cast<StrideKind>(in.Byte() % kStrideKinds);
  const uint8_t p = in.Byte();
  const int32_t w4 = 4 * (L.width > 0 ? L.width : 0);
  switch (L.kind) {
    case StrideKind::kTight: L.stride = w4; break;
    case StrideKind::kPadded: L.stride = w4 + 4 * (1 + p % 16); break;
    case StrideKind::kOdd: L.stride = w4 + 1 + p % 3 + 4 * (p / 3 % 4); break;
    case StrideKind::kOverlapping: L.stride = w4 > 1 ? w4 - 1 - p % (w4 - 1) : 1; break;
    case StrideKind::kNegative: L.stride = -(w4 + p % 24); break;
    case StrideKind::kNegativeOverlap: L.stride = -(1 + p % (w4 > 0 ? w4 : 1)); break;
    case StrideKind::kZero: L.stride = 0; break;
    case StrideKind::kArbitrary: {
      const int32_t raw = in.I32();
      L.stride = L.height <= 1 ? raw : static_cast<int16_t>(raw & 0xFFFF) / 16;
      break;
    }
  }
  if (span_of(L.width, L.height, L.stride).size > max_span) {
    L.kind = StrideKind::kTight;
    L.stride = w4;
  }
  return L;
}

// A host's floating-point state: the default, one of the test states
// (Delphi's unmasked exceptions, other rounding, flush-to-zero and
// denormals-are-zero), or raw control bits with raised SSE flags.
inline pxtest::HostState ReadHostState(Input &in) {
  const uint8_t mode = in.Byte();
  const std::vector<pxtest::HostState> states = pxtest::HostStates();
  if (mode % 4 == 0) return pxtest::HostState{0x037F, 0x1F80};
  if (mode % 4 != 3) return states[in.Byte() % states.size()];
  const uint16_t x87 = static_cast<uint16_t>((in.U16() & 0x0F3F) | 0x0040);
  const uint32_t mxcsr = in.U16();  // every bit of the low half is defined
  return pxtest::HostState{x87, mxcsr};
}

inline std::string Describe(const Layout &L) {
  char text[128];
  std::snprintf(text, sizeof text, "width %d height %d stride %d (%s)", L.width, L.height,
                L.stride, StrideKindName(L.kind));
  return text;
}

inline std::string Describe(const pxtest::HostState &h) {
  char text[64];
  std::snprintf(text, sizeof text, "x87 control %04x mxcsr %08x",
                static_cast<unsigned>(h.x87_control), static_cast<unsigned>(h.mxcsr));
  return text;
}

inline std::string FloatText(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(f),
                static_cast<unsigned>(bits));
  return text;
}

// A block of exactly span.size bytes holding `bytes`. image() is the
// pointer a host would pass: for a negative stride the block starts at the
// last row, below the image pointer. Under AddressSanitizer it is a heap
// block, so an access one byte before or after what the layout may touch is
// reported; in the replay test of the other builds it is the tests' guarded
// buffer at a page end, so an access past its end faults.
class Block {
 public:
  Block(const Span &span, const std::vector<uint8_t> &bytes)
      : span_(span),
        size_(static_cast<size_t>(span.size))
#if !defined(PXFUZZ_LIBFUZZER)
        ,
        buffer_(size_, pxtest::PageGuard::kNoAccess)
#endif
  {
#if defined(PXFUZZ_LIBFUZZER)
    // malloc(0): a valid pointer to no bytes at all, which nothing may touch.
    memory_ = static_cast<uint8_t *>(std::malloc(size_));
    if (memory_ == nullptr) memory_ = static_cast<uint8_t *>(std::malloc(1));
#else
    if (buffer_.ok()) memory_ = buffer_.data();
#endif
    if (memory_ == nullptr) Fail("no memory for the block", "");
    if (size_ > 0) std::memcpy(memory_, bytes.data(), size_);
  }
  ~Block() {
#if defined(PXFUZZ_LIBFUZZER)
    std::free(memory_);
#endif
  }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  uint8_t *image() { return memory_ + static_cast<size_t>(-span_.low); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(memory_, memory_ + size_); }

 private:
  Span span_;
  size_t size_ = 0;
#if !defined(PXFUZZ_LIBFUZZER)
  pxtest::GuardedBuffer buffer_;
#endif
  uint8_t *memory_ = nullptr;
};

// Where the pixels of a layout lie in its span.
inline pxtest::ImageLayout SpanLayout(const Layout &L, const Span &span) {
  return pxtest::ImageLayout{-span.low, L.width, L.height, L.stride};
}

// Which bytes of the span are byte 0, 1 or 2 of some pixel of some row
// (rows may overlap); the rest must keep their values.
inline std::vector<bool> ColourBytes(const Layout &L, const Span &span) {
  bool outside = false;
  std::vector<bool> colour =
      pxtest::ColourBytes(SpanLayout(L, span), static_cast<size_t>(span.size), &outside);
  if (outside) Fail("colour byte outside the span", Describe(L));
  return colour;
}

inline void CheckUntouchedOutside(const std::vector<bool> &colour,
                                  const std::vector<uint8_t> &before,
                                  const std::vector<uint8_t> &after, const std::string &call) {
  for (size_t i = 0; i < before.size(); ++i)
    if (!colour[i] && before[i] != after[i])
      Fail("byte " + std::to_string(i) + " of the span is not a colour byte but changed", call);
}

// `actual` holds the bytes of `expected`, or the first difference fails
// `call`, `what` naming the path and settings compared.
inline void CheckSame(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual,
                      const std::string &what, const std::string &call) {
  const std::string diff = pxtest::FirstDifference(expected, actual, {what, "", ""});
  if (!diff.empty()) Fail(diff, call);
}

// The sets this build has and this CPU runs, each with its table. Each must
// be its own set's table: a quiet fallback to another set's rows would leave
// its rows unchecked, so that fails `call`.
template <typename P>
std::vector<pxtest::RunnableSet<P>> RunnableSets(const std::string &call) {
  return pxtest::RunnableSets<P>([&](const std::string &fault) { Fail(fault, call); });
}

// Runs `call` with the host state in force; the control and status words
// found after it must be those before it.
template <typename Call>
void RunAsHost(const pxtest::HostState &host, const std::string &what, Call &&call) {
  const pxtest::FpRun run = pxtest::RunWithFpState(host.x87_control, host.mxcsr, call);
  if (!(run.before == run.after))
    Fail("floating-point state not restored: before " + pxtest::ToString(run.before) +
             ", after " + pxtest::ToString(run.after),
         what);
}

// Runs `run(image)` on a fresh block holding `original` with the host's
// state in force: the state must come back, `run` must return 0 and the
// block must hold `truth`. `path` names the rows (and plan) that ran; empty,
// it is the export as a host calls it.
template <typename Run>
void CheckInHostState(const pxtest::HostState &host, const Span &span,
                      const std::vector<uint8_t> &original, const std::vector<uint8_t> &truth,
                      const std::string &path, const std::string &call, Run &&run) {
  Block block(span, original);
  int32_t result = -1;
  RunAsHost(host, path.empty() ? call : call + ", " + path,
            [&] { result = run(block.image()); });
  if (result != 0)
    Fail((path.empty() ? "" : path + ": ") + "result " + std::to_string(result) + ", expected 0",
         call);
  CheckSame(truth, block.Bytes(), (path.empty() ? "the export" : path) + " in the host's state",
            call);
}

}  // namespace pxfuzz

#endif
