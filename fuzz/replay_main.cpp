// The committed corpus of a fuzz target as ordinary tests: one test per
// file of the folders given on the command line, each running the target's
// function on that input with every check of the fuzz run. A failed check
// is a test failure with the call it describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowCheckFailed(const std::string &message) { throw CheckFailed(message); }

class ReplayTest : public testing::Test {
 public:
  explicit ReplayTest(std::filesystem::path file) : file_(std::move(file)) {}

  void TestBody() override {
    std::ifstream in(file_, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file_.string();
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    try {
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    } catch (const CheckFailed &failure) {
      ADD_FAILURE() << failure.what();
    }
  }

 private:
  std::filesystem::path file_;
};

// A test name from a file name: letters, digits and underscores only.
std::string TestName(const std::filesystem::path &file) {
  std::string name = file.filename().string();
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  pxfuzz::FailHandlerSlot() = ThrowCheckFailed;
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path folder(argv[i]);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      std::fprintf(stderr, "not a folder: %s\n", argv[i]);
      return 1;
    }
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const std::string suite = "Corpus_" + TestName(folder);
    for (const std::filesystem::path &file : files) {
      testing::RegisterTest(suite.c_str(), TestName(file).c_str(), nullptr,
                            file.string().c_str(), __FILE__, __LINE__,
                            [file]() -> testing::Test * { return new ReplayTest(file); });
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "no corpus file given\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
