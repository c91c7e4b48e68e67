/*
 * Starts a program with fork and execve and follows it to its end. Start prepares the environment,
 * arguments and program path before the fork, since the child may not allocate memory. Running,
 * WaitForExit, Stop and Kill learn of the end through Reap, which stores the wait status in
 * fStatus. Stop and Kill signal the negative pid, which reaches the whole process group, and then
 * forget the pid but keep the status.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(5);

// A name in both setEnv and unsetEnv ends up set, because the setEnv values are added after the
// filtering.
std::vector<std::string> MergedEnvironment(const ChildProcess::Options& options)
{
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool replaced = options.setEnv.count(name) > 0;
    for (const std::string& unset : options.unsetEnv)
      replaced = replaced || unset == name;
    if (!replaced)
      merged.push_back(text);
  }
  for (const auto& [name, value] : options.setEnv)
    merged.push_back(name + "=" + value);
  return merged;
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// execve has run.
std::vector<char*> PointersTo(std::vector<std::string>& strings)
{
  std::vector<char*> pointers;
  for (std::string& text : strings)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the child between fork and exec: async-signal-safe calls only. A
// null outputPath keeps the output descriptors as they are.
[[noreturn]] void BecomeChild(const char* workDir, const char* outputPath, int passFd,
                              char* const* argv, char* const* envp, pid_t parent)
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone before the line above took effect.
  if (getppid() != parent)
    _exit(126);
  setpgid(0, 0);
  // A blocked signal mask survives execve; without this the program could start with SIGTERM
  // blocked and ignore Stop's request.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (passFd >= 0 && dup2(passFd, 3) < 0)
    _exit(126);
  const int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0)
    _exit(126);
  if (outputPath != nullptr) {
    // Appends rather than truncates, so a second start with the same path keeps the earlier log.
    const int output = open(outputPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (output < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
      _exit(126);
  }
  if (workDir[0] != '\0' && chdir(workDir) != 0)
    _exit(126);
  execve(argv[0], argv, envp);
  // Start has already returned true by now, so failures show only as exit codes: 127 for execve,
  // 126 for the steps before it.
  _exit(127);
}

// execve takes no search path: look the program up here, before forking.
std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env)
{
  if (name.find('/') != std::string::npos)
    return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& entry : env)
    if (entry.rfind("PATH=", 0) == 0)
      path = entry.substr(5);
  size_t start = 0;
  // For "/a:/b" this tries "/a/name", then "/b/name", and ends when start reaches 6, past the size
  // of 5.
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return name;
}

}  // namespace

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const Options& options)
{
  if (options.argv.empty()) {
    fError = "no program given";
    return false;
  }
  std::vector<std::string> env = MergedEnvironment(options);
  std::vector<std::string> argv = options.argv;
  argv[0] = ResolveProgram(argv[0], env);
  const std::vector<char*> argvPointers = PointersTo(argv);
  const std::vector<char*> envPointers = PointersTo(env);
  const std::string output = options.outputPath.empty() ? "/dev/null" : options.outputPath;
  // Taken before the fork, for the child to compare with getppid.
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) {
    fError = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0)
    BecomeChild(options.workDir.c_str(), options.inheritOutput ? nullptr : output.c_str(),
                options.passFd, argvPointers.data(), envPointers.data(), parent);
  // Also set here, so that a Stop right away reaches the group.
  setpgid(pid, pid);
  fPid = pid;
  fStatus.reset();
  return true;
}

// True means there is nothing left to wait for: no process, a status already stored, or a waitpid
// that failed, which leaves fStatus empty. A stored status also keeps waitpid from being called
// twice for one pid.
bool ChildProcess::Reap(bool block)
{
  if (fPid < 0)
    return true;
  if (fStatus)
    return true;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(fPid, &status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == fPid) {
    fStatus = status;
    return true;
  }
  return result < 0;
}

bool ChildProcess::Running() { return fPid >= 0 && !Reap(false); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  // Running has stored the status if the process ended. A timeout leaves the process running.
  if (!fStatus || !WIFEXITED(*fStatus))
    return std::nullopt;
  return WEXITSTATUS(*fStatus);
}

void ChildProcess::Stop(std::chrono::milliseconds grace, int signal)
{
  if (fPid < 0)
    return;
  // The group may outlive its leader; signal it whatever the leader did.
  kill(-fPid, signal);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollStep);
  // Sent even when the leader ended in time, to end members of its group that are still alive.
  kill(-fPid, SIGKILL);
  Reap(true);
  fPid = -1;
}

void ChildProcess::Kill()
{
  if (fPid < 0)
    return;
  kill(-fPid, SIGKILL);
  Reap(true);
  fPid = -1;
}

std::optional<int> RunToEnd(const ChildProcess::Options& options, std::chrono::milliseconds timeout)
{
  ChildProcess process;
  if (!process.Start(options))
    return std::nullopt;
  // On a timeout the destructor stops the process, so the call can last up to Stop's three seconds
  // of grace longer than timeout.
  return process.WaitForExit(timeout);
}
