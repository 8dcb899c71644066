/*
 * Gives tests memory whose edges are watched, either by page protection, where a stray access
 * faults, or by ordinary guard bytes that can be compared afterwards. PageEndBuffer turns the tail
 * of a ProtectedPages mapping into the guard and lets its data end there, and GuardedBuffer puts
 * its block in such a buffer or in a padded vector. A failed mapping leaves the data pointer null
 * instead of throwing, so ok() has to be asked before the memory is used.
 */
#include "px_protected_pages.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace pxtest {

namespace {
constexpr size_t kGranule = 64 * 1024;  // a multiple of every page size in use
}

ProtectedPages::ProtectedPages(size_t bytes) {
  // Rounds up to whole granules: 1 byte takes 65536, and 65537 bytes take 131072.
  const size_t size = (bytes + kGranule - 1) / kGranule * kGranule;
#if defined(_WIN32)
  void *p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return;
#else
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
#endif
  data_ = static_cast<uint8_t *>(p);
  size_ = size;
}

ProtectedPages::~ProtectedPages() {
  if (data_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(data_, 0, MEM_RELEASE);
#else
  munmap(data_, size_);
#endif
}

bool ProtectedPages::ReadOnly() {
#if defined(_WIN32)
  DWORD old = 0;
  return VirtualProtect(data_, size_, PAGE_READONLY, &old) != 0;
#else
  return mprotect(data_, size_, PROT_READ) == 0;
#endif
}

bool ProtectedPages::ReadOnly(size_t offset, size_t bytes) {
  // offset > size_ is tested first, so size_ - offset cannot wrap; a sum offset + bytes could.
  if (offset % kPage != 0 || bytes % kPage != 0 || offset > size_ || bytes > size_ - offset)
    return false;
#if defined(_WIN32)
  DWORD old = 0;
  return VirtualProtect(data_ + offset, bytes, PAGE_READONLY, &old) != 0;
#else
  return mprotect(data_ + offset, bytes, PROT_READ) == 0;
#endif
}

bool ProtectedPages::NoAccess() {
#if defined(_WIN32)
  DWORD old = 0;
  return VirtualProtect(data_, size_, PAGE_NOACCESS, &old) != 0;
#else
  return mprotect(data_, size_, PROT_NONE) == 0;
#endif
}

namespace {

bool GuardPage(uint8_t *page, size_t size, PageGuard guard) {
  const bool read_only = guard == PageGuard::kReadOnly;
#if defined(_WIN32)
  DWORD old = 0;
  return VirtualProtect(page, size, read_only ? PAGE_READONLY : PAGE_NOACCESS, &old) != 0;
#else
  return mprotect(page, size, read_only ? PROT_READ : PROT_NONE) == 0;
#endif
}

}  // namespace

// The extra granule leaves room for the fault zone: 100 bytes map 131072, the zone starts at 65536
// and data_ at 65436.
PageEndBuffer::PageEndBuffer(size_t bytes, PageGuard guard)
    : pages_(bytes + kGranule), bytes_(bytes) {
  if (!pages_.ok()) return;
  // The last granule of the mapping becomes the fault zone.
  uint8_t *zone = pages_.data() + pages_.size() - kGranule;
  guarded_ = GuardPage(zone, kGranule, guard);
  data_ = zone - bytes;
}

GuardedBuffer::GuardedBuffer(size_t size, uint32_t misalign)
    : size_(size), guard_(kGuard), misalign_(misalign % 64) {
  PlaceInStorage();
}

void GuardedBuffer::PlaceInStorage() {
  storage_.assign(size_ + 2 * kGuard + 64, 0);
  const auto address = reinterpret_cast<uintptr_t>(storage_.data() + kGuard);
  // Shifts the block by 0 to 63 bytes, which the 64 spare bytes absorb: with address % 64 at 48
  // and misalign_ 5 the shift is 21, and 69 % 64 is 5.
  data_ = storage_.data() + kGuard + (misalign_ + 64 - address % 64) % 64;
}

GuardedBuffer::GuardedBuffer(size_t size, PageGuard guard)
    : size_(size), page_guard_(guard), page_end_(new PageEndBuffer(size, guard)) {
  if (!page_end_->ok()) return;
  data_ = page_end_->data();
  std::memset(data_, 0, size);
}

// Copying data_ would leave it pointing into the other object's memory, so the block is placed
// afresh in storage of its own.
GuardedBuffer::GuardedBuffer(const GuardedBuffer &o) : size_(o.size_) {
  if (o.at_page_end()) {
    page_guard_ = o.page_guard_;
    page_end_.reset(new PageEndBuffer(size_, page_guard_));
    if (page_end_->ok()) data_ = page_end_->data();
  } else {
    guard_ = kGuard;
    misalign_ = o.misalign_;
    PlaceInStorage();
  }
  // guard_ is 0 at a page end, so the copy stays within the block there and does not reach the
  // guard page.
  if (data_ != nullptr && o.data_ != nullptr)
    std::memcpy(data_ - guard_, o.data_ - o.guard_, size_ + 2 * guard_);
}

std::vector<uint8_t> GuardedBuffer::Bytes() const {
  if (data_ == nullptr) return {};
  return std::vector<uint8_t>(data_, data_ + size_);
}

std::vector<uint8_t> GuardedBuffer::WithGuards() const {
  if (data_ == nullptr) return {};
  return std::vector<uint8_t>(data_ - guard_, data_ + size_ + guard_);
}

}  // namespace pxtest
