// Runs a program of the build as a child process, as a user would from a
// shell, and collects its exit status and both output streams.
#ifndef PX_TESTS_RUN_PROGRAM_H
#define PX_TESTS_RUN_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace pxtest {

struct ProgramResult {
  int exit_code = -1;  // -1 if the program could not be started
  std::string out;     // standard output
  std::string err;     // standard error
  // The most memory the program held at once, in bytes: on Linux its peak
  // resident set, which counts the caller's resident set when it started the
  // program too (the kernel carries the peak across exec), so it is an upper
  // bound; on Windows its peak committed memory; -1 if not known (wine).
  int64_t peak_memory = -1;
};

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
// programs reserve terabytes of address space and use more memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// How the child is started: its limits, environment and standard input.
struct RunLimits {
  // Linux: the child's address space (RLIMIT_AS) in bytes, so that one
  // large allocation fails in it even if it is never touched; 0 for none.
  // Not with AddressSanitizer or ThreadSanitizer, which reserve terabytes.
  uint64_t address_space = 0;
  // "NAME=value" entries set in the child's environment, besides the
  // caller's own.
  std::vector<std::string> environment;
  // A file the child reads as its standard input; empty: the caller's.
  std::string input;
};

// Runs `program` (a file name in ExecutableDirectory(), without ".exe"; on
// Linux also a path with a slash, relative to the current directory) with
// `args`, in the current directory, with its output sent to files named
// after `tag` and read back.
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &tag, const RunLimits &limits = RunLimits());

}  // namespace pxtest

#endif
