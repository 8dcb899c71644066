/*
 * Shows progress on standard error, either as one line redrawn by a background thread or as a
 * plain line per step. Step and Advance store the current state under the mutex, and Run wakes at
 * intervals to draw it. The functions ending in Locked expect the caller to hold that mutex. The
 * destructor stops the thread before it erases the line.
 */
#include "progress.h"

#include <cstdio>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pxadjust {

namespace {

// The work must have taken this long before the line appears.
constexpr std::chrono::milliseconds kQuiet{1000};
constexpr std::chrono::milliseconds kEvery{200};

}  // namespace

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

bool StdoutIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

Progress::Progress(ProgressMode mode) : start_(std::chrono::steady_clock::now()) {
  // With kOff both flags stay false, so no thread starts and Step and Advance merely store values.
  if (mode == ProgressMode::kOff) return;
  line_ = StderrIsTerminal();
  steps_ = !line_ && mode == ProgressMode::kOn;
  if (line_) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
      line_ = false;  // no thread, no line
    }
  }
}

Progress::~Progress() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // The join happens with the mutex released, because Run must take it again to see stop_ and
    // leave.
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

void Progress::Step(const std::string &what, int64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  what_ = what;
  total_ = total;
  done_ = 0;
  if (steps_) {
    std::fprintf(stderr, "pxadjust: %s\n", what.c_str());
    std::fflush(stderr);
  }
}

void Progress::Advance(int64_t done) {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = done;
}

void Progress::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

void Progress::ClearLocked() {
  if (shown_ == 0) return;
  // The width argument pads the empty string to shown_ spaces, and the second return puts the
  // cursor back at the start.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stderr);
  shown_ = 0;
}

void Progress::DrawLocked() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char tail[64];
  // A total of 0 skips the percentage and the division; 30 of 120 gives 25%.
  if (total_ > 0)
    std::snprintf(tail, sizeof tail, " %3d%%  %.1f s",
                  static_cast<int>(100 * done_ / total_), seconds);
  else
    std::snprintf(tail, sizeof tail, "  %.1f s", seconds);
  std::string text = "pxadjust: " + what_;
  // A cut text keeps 57 characters plus three dots, 60 in all.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  text += tail;
  const size_t width = text.size();
  // Spaces cover what is left of a longer earlier line: 35 characters over 40 get 5 spaces.
  if (width < shown_) text.append(shown_ - width, ' ');
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  shown_ = width > shown_ ? width : shown_;
}

void Progress::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Waiting releases the mutex, so Step and Advance can update the state between draws.
    wake_.wait_for(lock, kEvery);
    if (stop_) break;
    if (std::chrono::steady_clock::now() - start_ >= kQuiet && !what_.empty()) DrawLocked();
  }
}

}  // namespace pxadjust
