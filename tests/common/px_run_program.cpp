/*
 * Starts a program as a child, waits for it to end and returns its exit status, output and peak
 * memory. The output goes to two files instead of pipes, so the parent can simply wait without
 * draining anything, and reads them once the child is done. The Windows half changes this
 * process's own environment around the start; the other half builds a separate one and forks by
 * hand only when an address-space limit is asked for. If the child does not start, the result
 * keeps its defaults of -1.
 */
#include "px_run_program.h"

#include "px_library.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace pxtest {

namespace {

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps line ends as
// the child wrote them, so on Windows a "\r\n" stays two characters.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

}  // namespace

// Calls that run at the same time in one directory need different tags, since the tag names the
// output files, which are deleted both at the start and at the end.
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &tag, const RunLimits &limits) {
  ProgramResult result;
  const std::string out_path = tag + ".stdout";
  const std::string err_path = tag + ".stderr";
  // Clears leftovers first, so that a run which fails before opening its files cannot return the
  // text of an earlier one.
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
#if defined(_WIN32)
  // No address-space limit on Windows. The environment entries are set in
  // this process for the child to inherit, and put back once it started.
  struct Saved {
    std::string name, value;
    bool was_set;
  };
  std::vector<Saved> saved;
  for (const std::string &entry : limits.environment) {
    const size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    // With no buffer this returns the size needed, terminator included, or 0 if the variable is
    // not set. A value "abc" gives 4 and is saved as its first 3 characters; an empty value gives
    // 1 and so still counts as set.
    const DWORD n = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    std::string old(n, '\0');
    if (n > 0) GetEnvironmentVariableA(name.c_str(), &old[0], n);
    saved.push_back({name, n > 0 ? old.substr(0, n - 1) : std::string(), n > 0});
    SetEnvironmentVariableA(name.c_str(), entry.substr(eq + 1).c_str());
  }
  const std::string exe = ExecutableDirectory() + "\\" + program + ".exe";
  // Quoting by the rules the C runtime uses to split a command line.
  std::string command = "\"" + exe + "\"";
  for (const std::string &arg : args) {
    command += " \"";
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are special only in front of a quote: there each is doubled and one more
      // escapes the quote, so one backslash and a quote become three and the quote. In front of
      // other characters they are copied as they are.
      if (c == '"') command.append(backslashes * 2 + 1, '\\');
      else command.append(backslashes, '\\');
      backslashes = 0;
      command += c;
    }
    // Trailing backslashes meet the closing quote added next, so they are doubled to keep it a
    // delimiter: an argument ending in one backslash is written with two.
    command.append(backslashes * 2, '\\');
    command += "\"";
  }
  // The TRUE makes the handles inheritable; without it the child could not use them as its
  // standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE in = limits.input.empty()
                  ? INVALID_HANDLE_VALUE
                  : CreateFileA(limits.input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  startup.hStdInput = limits.input.empty() ? GetStdHandle(STD_INPUT_HANDLE) : in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a pointer to non-const characters, so it gets a writable, terminated
  // copy.
  std::vector<char> command_line(command.begin(), command.end());
  command_line.push_back('\0');
  // wine now and then fails a CreateProcess under load; a program that
  // cannot be started at all still fails after a few tries.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &process) != 0;
  }
  CloseHandle(out);
  CloseHandle(err);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  // A null value deletes the variable, which is how one that was not set before goes back to being
  // unset.
  for (const Saved &entry : saved)
    SetEnvironmentVariableA(entry.name.c_str(), entry.was_set ? entry.value.c_str() : nullptr);
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // If the query fails or reports 0, peak_memory stays at -1, meaning not known.
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters) &&
        counters.PeakPagefileUsage > 0)
      result.peak_memory = static_cast<int64_t>(counters.PeakPagefileUsage);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
#else
  const std::string exe =
      program.find('/') != std::string::npos ? program : ExecutableDirectory() + "/" + program;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(exe.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  // The caller's environment, with the entries given replacing any of the
  // same name.
  std::vector<std::string> env_entries;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The comparison includes the '=', so that only whole names match: "PX=1" replaces "PX=0" but
    // leaves "PXY=0" alone.
    for (const std::string &add : limits.environment)
      replaced = replaced || entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
    if (!replaced) env_entries.push_back(entry);
  }
  env_entries.insert(env_entries.end(), limits.environment.begin(), limits.environment.end());
  std::vector<char *> envp;
  // The pointers are taken once env_entries is complete, as a later insertion could move the
  // strings and leave them dangling.
  for (std::string &entry : env_entries) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!limits.input.empty())
    posix_spawn_file_actions_addopen(&actions, 0, limits.input.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  bool started = false;
  // The two ways report a failed start differently: an error from posix_spawn leaves exit_code at
  // -1, while after a fork the child exists already and its failure shows as exit code 127.
  if (limits.address_space == 0) {
    started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  } else {
    // posix_spawn cannot set a limit: fork, limit, then the same redirection
    // and exec (only async-signal-safe calls in the child).
    pid = fork();
    if (pid == 0) {
      // rlim_t has 32 bits on 32-bit Linux: a larger limit is no limit there.
      const rlim_t as = limits.address_space > static_cast<uint64_t>(RLIM_INFINITY)
                            ? RLIM_INFINITY
                            : static_cast<rlim_t>(limits.address_space);
      // Both the soft and the hard limit are set, so an unprivileged child cannot raise its own
      // limit again.
      const rlimit limit{as, as};
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = limits.input.empty() ? 0 : open(limits.input.c_str(), O_RDONLY);
      if (setrlimit(RLIMIT_AS, &limit) == 0 && out >= 0 && err >= 0 && in >= 0 &&
          dup2(out, 1) == 1 && dup2(err, 2) == 2 && (in == 0 || dup2(in, 0) == 0))
        execve(exe.c_str(), argv.data(), envp.data());
      // Reached if a step above or execve failed. _exit skips the exit handlers and stream buffers
      // copied from the parent, which exit would run and flush a second time.
      _exit(127);
    }
    started = pid > 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (started) {
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and gives the resource usage of that one child, where getrusage would
    // mix in the others waited for before.
    if (wait4(pid, &status, 0, &usage) == pid) {
      // A child ended by a signal is reported the way a shell does it: signal 9 gives 137.
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      result.peak_memory = static_cast<int64_t>(usage.ru_maxrss) * 1024;  // kilobytes
    }
  }
#endif
  result.out = ReadText(out_path);
  result.err = ReadText(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return result;
}

}  // namespace pxtest
