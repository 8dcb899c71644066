// Whole pages whose protection a test can change, so that a write (or any
// access) the call should not make faults instead of going unseen.
#ifndef PX_TESTS_PROTECTED_PAGES_H
#define PX_TESTS_PROTECTED_PAGES_H

#include <cstddef>
#include <cstdint>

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

}  // namespace pxtest

#endif
