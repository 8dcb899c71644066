// Whole pages whose protection a test can change, so that a write (or any
// access) the call should not make faults instead of going unseen.
#ifndef PX_TESTS_PROTECTED_PAGES_H
#define PX_TESTS_PROTECTED_PAGES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pxtest {

class ProtectedPages {
 public:
  // At least `bytes` bytes, readable and writable, zero-filled.
  explicit ProtectedPages(size_t bytes);
  ~ProtectedPages();
  ProtectedPages(const ProtectedPages &) = delete;
  ProtectedPages &operator=(const ProtectedPages &) = delete;

  bool ok() const { return data_ != nullptr; }
  uint8_t *data() { return data_; }
  size_t size() const { return size_; }

  bool ReadOnly();
  bool NoAccess();
  // Only the pages of [data() + offset, data() + offset + bytes) read-only;
  // offset and bytes are multiples of kPage.
  static constexpr size_t kPage = 4096;  // the page size of every x86 target
  bool ReadOnly(size_t offset, size_t bytes);

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// What follows the end of a PageEndBuffer: a page without access (a read or
// write one byte past the end faults) or a read-only page (only a write
// faults, so a store that puts back a value it read is caught too).
enum class PageGuard { kNoAccess, kReadOnly };

// `bytes` readable and writable bytes that end exactly where a guard page
// begins. data() is as aligned as the end allows: pass a size with the
// alignment a test wants for the start (or offset into it).
class PageEndBuffer {
 public:
  explicit PageEndBuffer(size_t bytes, PageGuard guard = PageGuard::kNoAccess);
  bool ok() const { return pages_.ok() && guarded_; }
  uint8_t *data() { return data_; }
  uint8_t *end() { return data_ + bytes_; }
  size_t size() const { return bytes_; }

 private:
  ProtectedPages pages_;
  bool guarded_ = false;
  uint8_t *data_ = nullptr;
  size_t bytes_ = 0;
};

// The one guarded block the tests and the fuzz replays hand to a call:
// `size` bytes with what lies around them guarded, so that a touch outside
// the block is caught.
// - With guard bytes (the first constructor): kGuard bytes before and after
//   the block in ordinary memory, the block starting `misalign` bytes past a
//   64-byte boundary. WithGuards() holds them too, so a test that compares
//   two such buffers, or one against the bytes it began with, sees a write
//   to them.
// - At a page end (the second): the block ends where a guard page begins
//   (PageEndBuffer), so a read or write past its end faults (only a write,
//   for a read-only page).
// Every byte starts as 0. Copies are made the same way and hold the same
// bytes.
class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;

  GuardedBuffer(size_t size, uint32_t misalign);
  GuardedBuffer(size_t size, PageGuard guard);
  GuardedBuffer(const GuardedBuffer &o);
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  bool ok() const { return data_ != nullptr; }
  bool at_page_end() const { return page_end_ != nullptr; }
  uint8_t *data() { return data_; }
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }
  // The block's bytes.
  std::vector<uint8_t> Bytes() const;
  // With guard bytes: the guards before, the block, the guards after; at a
  // page end, the block. guarded_data() is where they begin.
  std::vector<uint8_t> WithGuards() const;
  uint8_t *guarded_data() { return data_ - guard_; }
  size_t guarded_size() const { return size_ + 2 * guard_; }

 private:
  void PlaceInStorage();

  size_t size_ = 0, guard_ = 0;
  uint32_t misalign_ = 0;
  PageGuard page_guard_ = PageGuard::kNoAccess;
  std::vector<uint8_t> storage_;
  std::unique_ptr<PageEndBuffer> page_end_;
  uint8_t *data_ = nullptr;
};

}  // namespace pxtest

#endif
