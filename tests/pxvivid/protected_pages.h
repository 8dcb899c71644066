// Whole pages whose protection a test can change, so that a write (or any
// access) the call should not make faults instead of going unseen.
#ifndef PX_TESTS_PXVIVID_PROTECTED_PAGES_H
#define PX_TESTS_PXVIVID_PROTECTED_PAGES_H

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

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pxtest

#endif
