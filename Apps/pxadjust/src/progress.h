// Progress on standard error while pxadjust works: on a terminal one line,
// rewritten in place, once the work has taken about a second (what is being
// done, how far, and the time so far); with --progress elsewhere too, as
// one line for each step as it begins.
#ifndef PXADJUST_PROGRESS_H
#define PXADJUST_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace pxadjust {

enum class ProgressMode { kAuto, kOn, kOff };

// Whether standard error (or output) is a terminal.
bool StderrIsTerminal();
bool StdoutIsTerminal();

class Progress {
 public:
  explicit Progress(ProgressMode mode);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // A new step: `what` ("reading photo.jpg"); `total` units of work in it
  // (0: not known).
  void Step(const std::string &what, int64_t total = 0);
  // Units of the current step done so far.
  void Advance(int64_t done);
  // Removes the progress line, so another message can be printed; it comes
  // back at the next update.
  void Clear();

 private:
  void Run();
  void DrawLocked();
  void ClearLocked();

  bool line_ = false;   // a line rewritten in place (a terminal)
  bool steps_ = false;  // a line for each step (--progress, not a terminal)
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::string what_;
  int64_t total_ = 0, done_ = 0;
  size_t shown_ = 0;  // width of the line on the screen
  std::chrono::steady_clock::time_point start_;
  std::thread thread_;
};

}  // namespace pxadjust

#endif
