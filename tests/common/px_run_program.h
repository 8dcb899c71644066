// Runs a program of the build as a child process, as a user would from a
// shell, and collects its exit status and both output streams.
#ifndef PX_TESTS_RUN_PROGRAM_H
#define PX_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace pxtest {

struct ProgramResult {
  int exit_code = -1;  // -1 if the program could not be started
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs `program` (a file name in ExecutableDirectory(), without ".exe"; on
// Linux also a path with a slash, relative to the current directory) with
// `args`, in the current directory, with its output sent to files named
// after `tag` and read back.
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &tag);

}  // namespace pxtest

#endif
