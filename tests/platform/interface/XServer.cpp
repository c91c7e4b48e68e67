/*
 * Runs an Xvfb process on a display number that looks free, and shell commands against it. Start()
 * tries one number after another, spawning a server and polling it until a client can connect.
 * fPid and fDisplay are set before that polling because WaitUntilAnswering() and Run() read them,
 * and Stop() resets both.
 */
#include "XServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

namespace {

bool Exists(const std::string& path)
{
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool DisplayInUse(int display)
{
  return Exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
         Exists("/tmp/.X" + std::to_string(display) + "-lock");
}

// Wraps text in single quotes for the shell; an inner quote closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

pid_t SpawnServer(int display)
{
  const std::string name = ":" + std::to_string(display);
  std::vector<std::string> arguments = {"Xvfb", name, "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must stay unchanged until the spawn
  // call returns.
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

}  // namespace

XServer::~XServer() { Stop(); }

bool XServer::Start(std::string* error)
{
  // Spread parallel test processes over the display numbers; a number taken
  // in the meantime makes the server exit, and the next one is tried.
  const int first = 200 + static_cast<int>(::getpid() % 500);
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Process 1234 starts at 200 + 234 = 434, then tries 447, 460 and so on up to 434 + 39 * 13 =
    // 941.
    const int display = first + attempt * 13;
    if (DisplayInUse(display))
      continue;
    fPid = SpawnServer(display);
    if (fPid <= 0) {
      if (error != nullptr)
        *error = "cannot start Xvfb";
      return false;
    }
    fDisplay = display;
    if (WaitUntilAnswering(15000))
      return true;
    Stop();
  }
  if (error != nullptr)
    *error = "no display number could be used";
  return false;
}

bool XServer::WaitUntilAnswering(int timeoutMs) const
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(fPid, &status, WNOHANG) == fPid)
      return false;
    // The socket check comes first because it is cheap; xset then proves that the server accepts
    // clients.
    if (Exists("/tmp/.X11-unix/X" + std::to_string(fDisplay)) && Run({"xset", "q"}) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void XServer::Stop()
{
  if (fPid <= 0)
    return;
  ::kill(fPid, SIGTERM);
  int status = 0;
  ::waitpid(fPid, &status, 0);
  fPid = -1;
  fDisplay = -1;
}

std::string XServer::DisplayName() const { return ":" + std::to_string(fDisplay); }

// Output is appended to the caller's string, not replaced. A program the shell cannot find gives
// 127, while -1 means that the pipe failed or the shell did not exit normally.
int XServer::Run(const std::vector<std::string>& arguments, std::string* output) const
{
  std::string command = "DISPLAY=" + DisplayName();
  for (const std::string& argument : arguments)
    command += " " + Quoted(argument);
  command += " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return -1;
  char buffer[512];
  // Reads to the end even when no output is wanted, so the program cannot block on a full pipe.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    if (output != nullptr)
      *output += buffer;
  }
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
