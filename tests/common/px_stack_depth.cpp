#include "px_stack_depth.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pxtest {
namespace {

constexpr size_t kGuard = 64 * 1024;   // wider than any frame that is not probed
constexpr size_t kSlack = 512 * 1024;  // the thread's start, the probe's frame

struct Probe {
  size_t limit;
  const std::function<void()> *call;
  uint8_t pattern;
  bool ok;
  size_t bytes;
};

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

bool Protect(uintptr_t at, size_t bytes, bool accessible) {
  void *p = reinterpret_cast<void *>(at);
#if defined(_WIN32)
  DWORD old = 0;
  return VirtualProtect(p, bytes, accessible ? PAGE_READWRITE : PAGE_NOACCESS, &old) != 0;
#else
  return mprotect(p, bytes, accessible ? PROT_READ | PROT_WRITE : PROT_NONE) == 0;
#endif
}

// The guard goes on first (the system call takes some stack of its own),
// then the paint, the call and the scan, with no other call between them;
// the guard comes off last.
__attribute__((noinline)) void Run(Probe *probe) {
  uintptr_t sp;
#if defined(__x86_64__)
  __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp));
#else
  __asm__ __volatile__("mov %%esp, %0" : "=r"(sp));
#endif
  // Everything under the pointer: this frame calls others, so it keeps
  // nothing there (no red zone), and the call's return address is the first
  // byte the call changes.
  const uintptr_t top = sp & ~uintptr_t{15};
  const uintptr_t page = PageSize();
  const uintptr_t floor = (top - probe->limit) & ~(page - 1);
  if (!Protect(floor - kGuard, kGuard, false)) return;
  volatile uint8_t *bytes = reinterpret_cast<volatile uint8_t *>(floor);
  const size_t span = top - floor;
  for (size_t i = 0; i < span; ++i) bytes[i] = probe->pattern;
  (*probe->call)();
  size_t deepest = 0;
  while (deepest < span && bytes[deepest] == probe->pattern) ++deepest;
  probe->bytes = deepest == span ? 0 : (sp - (floor + deepest) + 15) & ~size_t{15};
  probe->ok = Protect(floor - kGuard, kGuard, true);
}

#if defined(_WIN32)
DWORD WINAPI ThreadMain(void *p) {
  Run(static_cast<Probe *>(p));
  return 0;
}
#else
void *ThreadMain(void *p) {
  Run(static_cast<Probe *>(p));
  return nullptr;
}
#endif

bool RunOnThread(Probe *probe) {
  const size_t size = probe->limit + kGuard + kSlack;
#if defined(_WIN32)
  // Without STACK_SIZE_PARAM_IS_A_RESERVATION the size is committed at once,
  // so every page below the probe can take a new protection.
  HANDLE thread = CreateThread(nullptr, size, ThreadMain, probe, 0, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
#else
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const size_t page = PageSize();
  bool ok = pthread_attr_setstacksize(&attr, (size + page - 1) / page * page) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, ThreadMain, probe) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  pthread_join(thread, nullptr);
  return true;
#endif
}

}  // namespace

StackUse MeasureStack(size_t limit, const std::function<void()> &call) {
  StackUse use{true, 0};
  for (uint8_t pattern : {uint8_t{0xA5}, uint8_t{0x5A}}) {
    Probe probe{limit, &call, pattern, false, 0};
    if (!RunOnThread(&probe) || !probe.ok) return StackUse{false, 0};
    if (probe.bytes > use.bytes) use.bytes = probe.bytes;
  }
  return use;
}

}  // namespace pxtest
