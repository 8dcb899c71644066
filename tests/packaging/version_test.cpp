// The version reaches every place from the one in project(): the public
// headers' macros, and the library files as a host's loader sees them (the
// VERSIONINFO of each DLL; on Linux the file behind the SONAME).
#include <gtest/gtest.h>

#include <string>

#include "pxfocus.h"
#include "pxhue.h"
#include "pxtone.h"
#include "pxvivid.h"
#include "px_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#endif

namespace pxtest {
namespace {

// One row per library, filled from the public headers' macros when this test is compiled. The
// header test compares each row with the project's version macros. The platform test then takes
// only the library name from the row, loads that library and compares what its file carries with
// the same project macros, so headers and binaries are checked independently of each other.
struct Versions {
  const char *library;
  int major, minor, patch, number;
  const char *text;
};

const Versions kHeaders[] = {
    {"pxtone", PXTONE_VERSION_MAJOR, PXTONE_VERSION_MINOR, PXTONE_VERSION_PATCH, PXTONE_VERSION,
     PXTONE_VERSION_STRING},
    {"pxvivid", PXVIVID_VERSION_MAJOR, PXVIVID_VERSION_MINOR, PXVIVID_VERSION_PATCH,
     PXVIVID_VERSION, PXVIVID_VERSION_STRING},
    {"pxhue", PXHUE_VERSION_MAJOR, PXHUE_VERSION_MINOR, PXHUE_VERSION_PATCH, PXHUE_VERSION,
     PXHUE_VERSION_STRING},
    {"pxfocus", PXFOCUS_VERSION_MAJOR, PXFOCUS_VERSION_MINOR, PXFOCUS_VERSION_PATCH,
     PXFOCUS_VERSION, PXFOCUS_VERSION_STRING},
};

TEST(Version, HeaderMacrosAreTheProjectVersion) {
  for (const Versions &v : kHeaders) {
    SCOPED_TRACE(v.library);
    EXPECT_EQ(v.major, PX_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(v.minor, PX_PROJECT_VERSION_MINOR);
    EXPECT_EQ(v.patch, PX_PROJECT_VERSION_PATCH);
    // The single number gives two decimal digits each to minor and patch: 1.2.3 becomes 10203.
    // Either part reaching 100 would carry into the next one.
    EXPECT_EQ(v.number, v.major * 10000 + v.minor * 100 + v.patch);
    EXPECT_STREQ(v.text, PX_PROJECT_VERSION);
  }
}

#if defined(_WIN32)
// The DLL's VERSIONINFO, read the way Windows' file properties read it.
TEST(Version, DllVersionInfoIsTheProjectVersion) {
  const std::string four = std::string(PX_PROJECT_VERSION) + ".0";
  for (const Versions &v : kHeaders) {
    SCOPED_TRACE(v.library);
    const std::string dll = std::string(v.library) + ".dll";
    HMODULE module = LoadLibraryA(dll.c_str());
    // A fatal assertion ends the whole test, so libraries later in the table go unchecked after a
    // failure here.
    ASSERT_NE(module, nullptr) << dll;
    char path[MAX_PATH];
    const DWORD path_length = GetModuleFileNameA(module, path, MAX_PATH);
    // The module was loaded only to learn its full path; the version calls below read the file by
    // that path.
    FreeLibrary(module);
    ASSERT_GT(path_length, 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u) << "no VERSIONINFO in " << path;
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, &data[0]));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The returned pointer refers into data, which must therefore stay alive and unchanged while
    // the fields are read.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    // Each DWORD packs two 16-bit parts, the more significant one on top: 1.2 gives 0x00010002.
    const DWORD ms = static_cast<DWORD>(PX_PROJECT_VERSION_MAJOR << 16 | PX_PROJECT_VERSION_MINOR);
    // The low half stays 0 for the fourth part, matching the ".0" in the strings.
    const DWORD ls = static_cast<DWORD>(PX_PROJECT_VERSION_PATCH << 16);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const struct {
      const char *key;
      std::string value;
    } strings[] = {{"FileVersion", four},
                   {"ProductVersion", four},
                   {"OriginalFilename", dll},
                   {"InternalName", v.library}};
    for (const auto &s : strings) {
      // Strings are stored per language and code page; a resource filed under another key fails
      // the lookup.
      const std::string query = std::string("\\StringFileInfo\\040904B0\\") + s.key;
      char *text = nullptr;
      UINT chars = 0;
      ASSERT_TRUE(VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void **>(&text), &chars))
          << s.key;
      EXPECT_EQ(std::string(text), s.value) << s.key;
    }
  }
}
#else
// A host that loads lib<name>.so.<major> gets the file of this version.
TEST(Version, SonameFileIsTheProjectVersion) {
  for (const Versions &v : kHeaders) {
    SCOPED_TRACE(v.library);
    const std::string soname = "lib" + std::string(v.library) + ".so." +
                               std::to_string(PX_PROJECT_VERSION_MAJOR);
    // The slash in the path makes dlopen skip its search path, so an installed copy cannot be
    // picked up instead.
    void *handle = dlopen((pxtest::ExecutableDirectory() + "/" + soname).c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    link_map *map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    // The loader reports the name it opened, which may be a link; realpath follows it to the
    // actual file and allocates the result, hence the free below.
    char *real = realpath(map->l_name, nullptr);
    ASSERT_NE(real, nullptr);
    const std::string file(real);
    free(real);
    const std::string expected = "lib" + std::string(v.library) + ".so." + PX_PROJECT_VERSION;
    EXPECT_EQ(file.substr(file.find_last_of('/') + 1), expected);
    dlclose(handle);
  }
}
#endif

}  // namespace
}  // namespace pxtest
