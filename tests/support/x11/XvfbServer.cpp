/*
 * Starts Xvfb and learns its display number through a pipe, then runs tools against that display.
 * The server writes the number once it is ready for clients, so Start needs no probing of its own.
 * Run depends on a successful Start, which sets the DISPLAY value it passes on.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

namespace {

// Numbers the output files across servers in this process; being atomic, it gives concurrent runs
// different names.
std::atomic<int> gRunCount{0};

// Reads what the server writes to the pipe until a line ends or time is up.
std::string ReadLine(int fd, std::chrono::steady_clock::time_point deadline)
{
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd entry = {fd, POLLIN, 0};
    // After a timeout or an interrupted wait the loop works out the remaining time again.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buffer[32];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    // End of file means the writing end is closed, so no number can follow.
    if (count <= 0)
      break;
    line.append(buffer, static_cast<size_t>(count));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

bool XvfbServer::Start(std::chrono::milliseconds timeout)
{
  const std::string logPath = fDir / "xvfb.log";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fError = "cannot make a pipe";
    return false;
  }
  ChildProcess::Options options;
  // Without -noreset the server resets when its last client leaves, and
  // with it the keyboard's lock state.
  options.argv = {"Xvfb", "-displayfd", "3", "-noreset",   "-nolisten",
                  "tcp",  "-screen",    "0", "1024x768x24"};
  options.outputPath = logPath;
  options.passFd = fds[1];
  const bool started = fProcess.Start(options);
  // The parent's copy must go: while it is open, a server that dies early causes no end of file,
  // and ReadLine would wait out the whole timeout.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    fError = "cannot start Xvfb: " + fProcess.Error();
    return false;
  }
  const std::string number = ReadLine(fds[0], std::chrono::steady_clock::now() + timeout);
  close(fds[0]);
  if (number.empty()) {
    fError = "Xvfb gave no display number in time; see " + logPath;
    fProcess.Stop();
    return false;
  }
  fDisplay = ":" + number;
  return true;
}

int XvfbServer::Run(const std::vector<std::string>& argv, std::string* output,
                    std::chrono::milliseconds timeout) const
{
  const std::string outputPath = fDir / ("run-" + std::to_string(++gRunCount) + ".txt");
  const std::optional<int> code = RunToEnd(
      {.argv = argv, .setEnv = {{"DISPLAY", fDisplay}}, .outputPath = outputPath}, timeout);
  // The output is read before its file is deleted.
  if (output != nullptr)
    *output = TempDir::Read(outputPath);
  unlink(outputPath.c_str());
  return code.value_or(-1);
}
