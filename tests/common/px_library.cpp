/*
 * Finds and loads a shared library at run time, with one branch for Windows and one for systems
 * with dlopen. A Library holds the handle for its lifetime; a failed load leaves it null with the
 * reason in error_, and Symbol then returns nullptr.
 */
#include "px_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace pxtest {

std::string LibraryFileName(const std::string &base) {
#if defined(_WIN32)
  return base + ".dll";
#else
  return "lib" + base + ".so";
#endif
}

std::string ExecutableDirectory() {
#if defined(_WIN32)
  char path[4096];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string full(path, n);
#else
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the length comes from its result; a failure gives an
  // empty path and thus ".".
  std::string full(path, n > 0 ? static_cast<size_t>(n) : 0);
#endif
  const size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

#if defined(_WIN32)
Library::Library(const std::string &file_name) {
  handle_ = reinterpret_cast<void *>(LoadLibraryA(file_name.c_str()));
  if (handle_ == nullptr) error_ = "LoadLibrary failed, error " + std::to_string(GetLastError());
}
Library::~Library() {
  if (handle_ != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}
void *Library::Symbol(const char *name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}
#else
Library::Library(const std::string &file_name) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  handle_ = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) error_ = dlerror();
}
// Addresses got from Symbol must not be used after this, as the library may be unmapped.
Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}
void *Library::Symbol(const char *name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}
#endif

}  // namespace pxtest
