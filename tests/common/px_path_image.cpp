/*
 * Runs plain and tested versions of a routine on equal images and compares the resulting bytes.
 * PathShapes supplies sizes, strides and alignments, and PathHostStates the floating-point states
 * to call under. PathImage holds a patterned image at a chosen alignment, while PageEndRows holds
 * rows whose buffer stops one byte short of the last pixel's end. The comparisons work on fresh
 * copies of the starting bytes, so one run does not affect the next.
 */
#include "px_path_image.h"

#include <sstream>

namespace pxtest {

namespace {

// The lowest and one past the highest byte the rows of a layout reach,
// relative to the first pixel.
int64_t LowestByte(int32_t height, int32_t stride) {
  const int64_t last = int64_t{height - 1} * stride;
  return last < 0 ? last : 0;
}
// The last row counts only its pixels, without stride padding: width 2, height 3, stride -12 spans
// from -24 to 8, which is 32 bytes.
size_t SpanBytes(int32_t width, int32_t height, int32_t stride) {
  const int64_t last = int64_t{height - 1} * stride;
  const int64_t high = (last > 0 ? last : 0) + int64_t{width} * 4;
  return static_cast<size_t>(high - LowestByte(height, stride));
}

}  // namespace

// first_ has to be declared before buffer_, whose size and alignment arguments are worked out from
// it. With misalign 5 and first_ 24 the block is placed at 45, so the first pixel lands at 69,
// which is 5 past a boundary.
PathImage::PathImage(int32_t width, int32_t height, int32_t stride, uint32_t misalign,
                     Pattern pattern)
    : width_(width),
      height_(height),
      stride_(stride),
      first_(static_cast<size_t>(-LowestByte(height, stride))),
      // The block starts first_ bytes before the first pixel, which is to
      // sit `misalign` bytes past a 64-byte boundary.
      buffer_(SpanBytes(width, height, stride),
              static_cast<uint32_t>((misalign + 64 - first_ % 64) % 64)) {
  // The pattern index counts from the start of the guarded storage, so guard bytes are patterned
  // too.
  uint8_t *all = buffer_.guarded_data();
  for (size_t i = 0; i < buffer_.guarded_size(); ++i) all[i] = pattern(i);
}


::testing::AssertionResult SameBytesAsPlain(const PathImage &start, const PathRun &plain,
                                            const PathRun &tested) {
  PathImage want = start, got = start;
  const int32_t want_result = plain(want);
  if (want_result != 0)
    return ::testing::AssertionFailure() << "the plain rows returned " << want_result;
  const int32_t got_result = tested(got);
  if (got_result != 0) return ::testing::AssertionFailure() << "returned " << got_result;
  const std::vector<uint8_t> after = got.bytes();
  const std::string diff = FirstDifference(want.bytes(), after, start.layout());
  if (!diff.empty()) return ::testing::AssertionFailure() << "against the plain rows, " << diff;
  // Needed besides the comparison above: if both versions changed the same non-colour byte, their
  // results would still agree.
  const std::vector<bool> colour = start.ColourBytes();
  const std::vector<uint8_t> before = start.bytes();
  for (size_t i = 0; i < colour.size(); ++i)
    if (!colour[i] && after[i] != before[i])
      return ::testing::AssertionFailure() << "byte " << i << " is not a colour byte but changed";
  return ::testing::AssertionSuccess();
}

std::ostream &operator<<(std::ostream &os, const PathShape &s) {
  return os << s.width << " x " << s.height << " stride " << s.stride << " at +" << s.misalign;
}

std::vector<PathShape> PathShapes(const std::vector<int32_t> &widths) {
  std::vector<PathShape> shapes;
  uint32_t misalign = 0;
  for (int32_t w : widths) {
    const int32_t packed = 4 * w;
    std::vector<int32_t> strides = {packed, packed + 4, packed + 7, -packed, -(packed + 12)};
    // Strides shorter than a row make rows overlap, and 0 puts them all in one place. Width 1 gets
    // only the five strides above.
    if (w > 1) strides.insert(strides.end(), {packed - 4, packed - 6, -(packed - 2), 0, 2});
    for (int32_t stride : strides) {
      shapes.push_back(PathShape{w, 3, stride, misalign});
      // 5 and 64 share no factor, so 64 shapes in a row go through every misalignment once. The
      // value carries over from one width to the next.
      misalign = (misalign + 5) % 64;
    }
  }
  return shapes;
}

std::vector<HostState> PathHostStates() {
  std::vector<HostState> states = HostStates();
  // All exceptions are unmasked in both units here, even inexact, so an operation that rounds
  // traps.
  states.push_back(HostState{0x0340, 0x0000});
  return states;
}

void ExpectSameBytesInHostStates(const PathImage &start, const PathImage &want,
                                 const std::function<void(PathImage &)> &tested,
                                 const std::string &what) {
  for (const HostState &h : PathHostStates()) {
    PathImage got = start;
    const FpRun run = RunWithFpState(h.x87_control, h.mxcsr, [&] { tested(got); });
    // The status word and the MXCSR flags are compared too, so a call that leaves a flag raised
    // fails. RunWithFpState has already put the default state back, so the checks themselves run
    // under it.
    EXPECT_EQ(run.after, run.before) << h;
    EXPECT_EQ(FirstDifference(want.bytes(), got.bytes(), want.layout()), "") << h << " " << what;
  }
}

// The size is one stride plus one row, less a byte: width 5 and stride 20 give 39 bytes. buffer_
// and content_ are sized from bytes_, so it has to be declared before them.
PageEndRows::PageEndRows(int32_t width, int32_t stride,
                         const std::function<void(uint8_t *)> &colour, PageGuard guard)
    : width_(width),
      stride_(stride),
      bytes_(static_cast<size_t>(stride + 4 * width - 1)),
      buffer_(bytes_, guard),
      content_(bytes_ + 1) {
  // content_ has room for the last pixel's byte 3, which the buffer lacks.
  for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<uint8_t>(i * 11);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t *px = &content_[static_cast<size_t>(y * stride + 4 * x)];
      // The callback may write all four bytes; restoring byte 3 keeps the pattern there.
      const uint8_t alpha = px[3];
      colour(px);
      px[3] = alpha;
    }
}

::testing::AssertionResult PageEndRows::SameBytes(const Call &plain, const Call &tested,
                                                  bool upside_down) {
  std::vector<uint8_t> expected = content_;
  // Refilled on each call, since the previous one left its results in the buffer.
  std::memcpy(buffer_.data(), content_.data(), bytes_);
  if (upside_down) {
    // Starting one stride in and stepping back visits the same rows in reverse order.
    plain(expected.data() + stride_, -stride_);
    tested(buffer_.data() + stride_, -stride_);
  } else {
    plain(expected.data(), stride_);
    tested(buffer_.data(), stride_);
  }
  const ImageLayout layout{upside_down ? stride_ : 0, width_, kHeight,
                           upside_down ? -stride_ : stride_};
  const std::string diff =
      FirstDifference(std::vector<uint8_t>(expected.begin(),
                                           expected.begin() + static_cast<std::ptrdiff_t>(bytes_)),
                      std::vector<uint8_t>(buffer_.data(), buffer_.data() + bytes_), layout);
  if (!diff.empty()) return ::testing::AssertionFailure() << "against the plain rows, " << diff;
  // This byte exists only in the plain copy, so the comparison above cannot cover it.
  if (expected[bytes_] != content_[bytes_])
    return ::testing::AssertionFailure() << "the plain rows changed the last pixel's byte 3";
  return ::testing::AssertionSuccess();
}

// Writes one pixel for each 24-bit value, so kEveryColourSide squared must be at least 2^24.
void FillEveryColour(std::vector<uint8_t> &image) {
  image.resize(size_t{kEveryColourSide} * kEveryColourSide * 4);
  for (uint32_t colour = 0; colour < (1u << 24); ++colour) {
    // The multiplication scatters the values of byte 3, so they vary between neighbours: colour 1
    // gets 0x9E and colour 2 gets 0x3C.
    const uint32_t pixel = colour | ((colour * 2654435761u) & 0xFF000000u);
    std::memcpy(&image[size_t{colour} * 4], &pixel, 4);
  }
}

}  // namespace pxtest
