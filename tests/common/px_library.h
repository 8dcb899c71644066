// Loads a library by its plain name at run time, as a host does.
#ifndef PX_TESTS_LIBRARY_H
#define PX_TESTS_LIBRARY_H

#include <string>

namespace pxtest {

// "pxtone" -> "pxtone.dll" on Windows, "libpxtone.so" elsewhere.
std::string LibraryFileName(const std::string &base);

// The directory of the running test executable, where the build puts the
// programs and libraries.
std::string ExecutableDirectory();

class Library {
 public:
  explicit Library(const std::string &file_name);
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string &error() const { return error_; }
  // The address of an export found by its plain name, or nullptr.
  void *Symbol(const char *name) const;

 private:
  void *handle_ = nullptr;
  std::string error_;
};

}  // namespace pxtest

#endif
