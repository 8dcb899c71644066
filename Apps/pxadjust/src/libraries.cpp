/*
 * Locates the px library files, loads them and calls their exports. The names from
 * LibraryFileNames serve twice: DefaultLibraryDirectory probes with them to choose a folder, and
 * PathOf uses them to choose a file in it. Find loads that file on first use, keeps the handle and
 * its path in the Libraries object, and hands back the address of the export. Apply then calls
 * that address with the arguments the adjustment's kind needs. The addresses hold only while the
 * Libraries object lives, because its destructor unloads the libraries.
 */
#include "libraries.h"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace pxadjust {

// The list has at least one name on every platform; PathOf relies on that when it falls back to
// names.front().
std::vector<std::string> LibraryFileNames(const std::string &library) {
#if defined(_WIN32)
  return {library + ".dll"};
#else
  const std::string link = "lib" + library + ".so";
  const std::string soversion = PXADJUST_LIBRARY_SOVERSION;
  // Without a version number the first name would end in a bare dot, "libpxtone.so.".
  if (soversion.empty()) return {link};
  return {link + "." + soversion, link};
#endif
}

std::string ProgramDirectory() {
#if defined(_WIN32)
  std::vector<char> path(MAX_PATH);
  for (;;) {
    // When the path does not fit, the call fills the buffer and returns its full size, so only n <
    // size proves a whole path. Otherwise the buffer doubles, 260 to 520 and so on, and the call
    // is repeated.
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {
      std::string full(path.data(), n);
      const size_t slash = full.find_last_of("\\/");
      return slash == std::string::npos ? std::string() : full.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
#else
  std::error_code ec;
  // The kernel keeps this link to the running executable, so the answer depends neither on argv[0]
  // nor on the current directory.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return exe.parent_path().string();
#endif
}

std::string DefaultLibraryDirectory() {
  const std::string program = ProgramDirectory();
#if defined(_WIN32)
  return program;
#else
  // An installed tree keeps the program in bin/ and the libraries in lib/.
  namespace fs = std::filesystem;
  // An unknown directory is passed on empty; PathIn then takes it as the current directory.
  if (program.empty()) return program;
  const auto has_libraries = [](const fs::path &dir) {
    std::error_code ec;
    // One file of any adjuster's library, under either name, is enough to count the folder as
    // holding the libraries.
    for (const Adjuster &adjuster : Adjusters())
      for (const std::string &name : LibraryFileNames(adjuster.library))
        if (fs::exists(dir / name, ec)) return true;
    return false;
  };
  const fs::path beside(program);
  const fs::path installed = beside.parent_path() / "lib";
  if (!has_libraries(beside) && beside.filename() == "bin" && has_libraries(installed))
    return installed.string();
  return program;
#endif
}

std::string Libraries::PathIn(const std::string &file_name) const {
  std::filesystem::path dir(directory_.empty() ? std::string(".") : directory_);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (!ec) dir = absolute;
  // A full path: the loader then looks in this one place only.
  return (dir / file_name).make_preferred().string();
}

std::string Libraries::PathOf(const std::string &library) const {
  // Once loaded, the recorded path is the answer even if the files on disk change, so messages
  // name the file really in use.
  const auto loaded = loaded_from_.find(library);
  if (loaded != loaded_from_.end()) return loaded->second;
  const std::vector<std::string> names = LibraryFileNames(library);
  for (const std::string &name : names) {
    std::error_code ec;
    if (std::filesystem::exists(PathIn(name), ec)) return PathIn(name);
  }
  return PathIn(names.front());
}

#if defined(_WIN32)
namespace {
std::string LastErrorText() {
  // Read first, since the calls below may replace the thread's last error.
  const DWORD code = GetLastError();
  char *text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so LocalFree must release it.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message + " (error " + std::to_string(code) + ")";
}
}  // namespace
#endif

void *Libraries::Find(AdjustmentKind kind, std::string *error) {
  const Adjuster &adjuster = AdjusterFor(kind);
  // The first of the library's names that is there (or, if none is, the
  // first): a file that is there but fails to load is reported as such.
  const std::string path = PathOf(adjuster.library);
  auto it = handles_.find(adjuster.library);
  if (it == handles_.end()) {
#if defined(_WIN32)
    // No error dialog boxes for a missing or broken DLL: report and go on.
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    void *handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
    // The text is fetched before the error mode is restored, as another system call could
    // overwrite the error code.
    const std::string why = handle == nullptr ? LastErrorText() : std::string();
    SetErrorMode(old_mode);
#else
    // RTLD_NOW resolves every symbol here, so a library with a missing dependency fails at loading
    // and not halfway through an adjustment.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char *dl_error = handle == nullptr ? dlerror() : nullptr;
    std::string why = dl_error != nullptr ? dl_error : "";
    // The message below already gives the path, so a leading "path: " is cut; the 2 counts the
    // colon and the space.
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
#endif
    if (handle == nullptr) {
      *error = "cannot load library " + std::string(adjuster.library) + " (" + path + ") for " +
               adjuster.option + ": " + why;
      return nullptr;
    }
    // Only a successful load is stored, so a failed one would be tried again at the next call.
    it = handles_.emplace(adjuster.library, handle).first;
    loaded_from_[adjuster.library] = path;
  }
#if defined(_WIN32)
  void *address = reinterpret_cast<void *>(
      GetProcAddress(reinterpret_cast<HMODULE>(it->second), adjuster.export_name));
#else
  void *address = dlsym(it->second, adjuster.export_name);
#endif
  if (address == nullptr) {
    *error = "library " + std::string(adjuster.library) + " (" + path + ") has no export " +
             adjuster.export_name + " for " + adjuster.option;
  }
  return address;
}

Libraries::~Libraries() {
  for (auto &entry : handles_) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(entry.second));
#else
    dlclose(entry.second);
#endif
  }
}

// The casts are unchecked: export_address must come from Find for the same kind, or the arguments
// would not match the function's signature.
int32_t Apply(void *export_address, const Adjustment &adj, uint8_t *image, int32_t width,
              int32_t height, int32_t stride) {
  switch (adj.kind) {
    case AdjustmentKind::kUsm:
      return reinterpret_cast<UsmFn>(export_address)(image, width, height, stride, adj.ints[0],
                                                     adj.ints[1], adj.ints[2]);
    case AdjustmentKind::kHsv:
      return reinterpret_cast<HsvFn>(export_address)(image, width, height, stride, adj.floats[0],
                                                     adj.floats[1], adj.floats[2]);
    case AdjustmentKind::kTone:
      return reinterpret_cast<ToneFn>(export_address)(image, width, height, stride, adj.ints[0],
                                                      adj.ints[1]);
    case AdjustmentKind::kVivid:
      return reinterpret_cast<VividFn>(export_address)(image, width, height, stride,
                                                       adj.ints[0]);
    case AdjustmentKind::kBlur:
      return reinterpret_cast<GaussFn>(export_address)(image, width, height, stride,
                                                       adj.floats[0]);
  }
  // Reached only by a kind outside the cases above; being non-zero, it counts as a failure in
  // Convert.
  return -1;
}

}  // namespace pxadjust
