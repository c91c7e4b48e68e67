/*
 * Spawns a program in its own process group, then watches it by polling and signals it as a group.
 * Running() is where an ended child is reaped: it stores the status in fStatus and clears fPid.
 * Wait() loops on it, and Stop() and the static Run() build on Wait().
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged(extra);
  for (char** entry = environ; *entry != nullptr; entry++) {
    const std::string current(*entry);
    // The name keeps its equals sign, so an added PATH=/x replaces PATH but leaves PATHEXT alone.
    const std::string name = current.substr(0, current.find('=') + 1);
    bool overridden = false;
    for (const std::string& added : extra)
      overridden = overridden || added.compare(0, name.size(), name) == 0;
    if (!overridden)
      merged.push_back(current);
  }
  return merged;
}

// The pointers are valid only while the given strings live unchanged; the closing null ends the
// list as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::~ChildProcess() {
  Stop();
}

bool ChildProcess::Start(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment,
                         const std::string& logPath) {
  std::vector<std::string> argStrings(args);
  std::vector<std::string> envStrings = MergedEnvironment(environment);
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const char* log = logPath.empty() ? "/dev/null" : logPath.c_str();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the opening of descriptor 1, since actions run in order; both streams then share
  // one open log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Its own process group, so that stopping it reaches whatever it starts.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int error = posix_spawnp(&fPid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    fPid = -1;
    return false;
  }
  fStatus = -1;
  return true;
}

bool ChildProcess::Running() {
  if (fPid < 0)
    return false;
  int status = 0;
  const pid_t done = waitpid(fPid, &status, WNOHANG);
  if (done == fPid) {
    // An exit code of 3 stays 3, while death by SIGKILL (9) gives 137, so a reaped child never
    // yields -1.
    fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fPid = -1;
    return false;
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  // A negative pid addresses the group, whose id equals the child's pid. Without the guard, an
  // fPid of -1 would signal process 1.
  if (fPid > 0)
    kill(-fPid, signal);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checked before the deadline, so even a zero timeout notices a child that has already ended.
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fStatus;
}

void ChildProcess::Stop(int signal, std::chrono::milliseconds grace) {
  if (!Running())
    return;
  Signal(signal);
  if (Wait(grace) >= 0)
    return;
  Signal(SIGKILL);
  // SIGKILL cannot be caught; this wait is there to reap the child.
  Wait(std::chrono::seconds(10));
}

int ChildProcess::Run(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment,
                      std::chrono::milliseconds timeout) {
  ChildProcess child;
  if (!child.Start(args, environment))
    return -1;
  // Kept before Stop(), so a timeout still returns -1 although the kill records a status of its
  // own.
  const int status = child.Wait(timeout);
  if (status < 0)
    child.Stop(SIGKILL);
  return status;
}
