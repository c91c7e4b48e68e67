/*
 * Lists the current user's JACK servers from jackd's shared-memory registry, and clears out what
 * dead servers leave behind. Mapping checks the file's layout before its entries are used, and
 * Lock takes jackd's semaphore around changes. ForgetDeadServers() needs both, Servers() only
 * reads through a Mapping, and RemoveSemaphores() works on file names alone, without the registry.
 */
#include "JackRegistry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace JackRegistry {

namespace {

// The registry's layout and lock as jackd 1.9 keeps them: a header, then
// eight server entries, each a process id and "jack-UID:NAME:".
constexpr const char* kRegistryPath = "/dev/shm/jack-shm-registry";
constexpr const char* kShmDir = "/dev/shm";
constexpr key_t kLockKey = 0x282929;
constexpr uint32_t kMagic = 0x4a41434b;
constexpr size_t kServerCount = 8;
constexpr size_t kServersOffset = 24;
constexpr size_t kMinimumSize = kServersOffset + kServerCount * 8;
constexpr time_t kLockSeconds = 5;

struct Header {
  uint32_t magic;
  uint32_t protocol;  // 16 bits and padding
  uint32_t type;
  uint32_t size;
  uint32_t headerLength;
  uint32_t entryLength;
};
// The struct is copied straight from the file's start, so its size must match the offset of the
// first entry.
static_assert(sizeof(Header) == kServersOffset);

std::string Prefix() { return "jack-" + std::to_string(getuid()) + ":"; }

// The registry mapped for reading and writing, and unmapped when it goes.
class Mapping {
public:
  Mapping()
  {
    const int fd = open(kRegistryPath, O_RDWR | O_CLOEXEC);
    if (fd < 0)
      return;
    struct stat info = {};
    if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= kMinimumSize) {
      void* address = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE,
                           MAP_SHARED, fd, 0);
      if (address != MAP_FAILED) {
        fBytes = static_cast<char*>(address);
        fSize = static_cast<size_t>(info.st_size);
      }
    }
    // The mapping outlives the descriptor.
    close(fd);
    Header header;
    if (fBytes != nullptr)
      std::memcpy(&header, fBytes, sizeof header);
    // Any other layout is left alone.
    if (fBytes == nullptr || header.magic != kMagic || header.size != fSize ||
        header.headerLength < kServersOffset + kServerCount * sizeof(pid_t) ||
        header.headerLength > fSize || (header.headerLength - kServersOffset) % kServerCount != 0)
      return;
    // Set only once every check has passed, so zero marks an unusable registry. A header length of
    // 2104 gives (2104 - 24) / 8 = 260 bytes an entry.
    fEntryLength = (header.headerLength - kServersOffset) / kServerCount;
  }
  ~Mapping()
  {
    if (fBytes != nullptr)
      munmap(fBytes, fSize);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Has to be true before any entry is touched, as there may be no mapping behind the pointers.
  bool Valid() const { return fEntryLength > sizeof(pid_t); }
  char* Entry(size_t index) const { return fBytes + kServersOffset + index * fEntryLength; }
  pid_t Pid(size_t index) const
  {
    pid_t pid;
    // Copied because an entry need not be aligned for a pid_t.
    std::memcpy(&pid, Entry(index), sizeof pid);
    return pid;
  }
  // The server's name, or empty for a free place or another user's server.
  std::string Name(size_t index) const
  {
    const char* text = Entry(index) + sizeof(pid_t);
    // The length is bounded by the entry, so text without a terminator is not read past its end.
    const std::string entry(text, strnlen(text, fEntryLength - sizeof(pid_t)));
    const std::string prefix = Prefix();
    if (Pid(index) == 0 || !entry.starts_with(prefix) || !entry.ends_with(":"))
      return {};
    // For user 1000, "jack-1000:test:" has 15 characters and a prefix of 10, leaving 15 - 10 - 1 =
    // 4, "test".
    return entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
  }
  void Free(size_t index) const { std::memset(Entry(index), 0, fEntryLength); }

private:
  char* fBytes = nullptr;
  size_t fSize = 0;
  size_t fEntryLength = 0;
};

// jackd's own lock of the registry, a System V semaphore released by the
// kernel should we die holding it.
class Lock {
public:
  Lock()
  {
    // Opens the semaphore without creating it; if there is none, the lock is simply not held.
    fId = semget(kLockKey, 1, 0);
    if (fId < 0)
      return;
    sembuf down = {0, -1, SEM_UNDO};
    const timespec limit = {kLockSeconds, 0};
    int result;
    do {
      result = semtimedop(fId, &down, 1, &limit);
    } while (result != 0 && errno == EINTR);
    fHeld = result == 0;
  }
  ~Lock()
  {
    if (!fHeld)
      return;
    // Undo is set here too, so the two adjustments cancel out and the kernel does not release a
    // second time at exit.
    sembuf up = {0, 1, SEM_UNDO};
    semop(fId, &up, 1);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool Held() const { return fHeld; }

private:
  int fId = -1;
  bool fHeld = false;
};

// Signal 0 only tests for existence. A process of another user gives EPERM, not ESRCH, and so
// counts as alive.
bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::vector<std::string> Servers()
{
  std::vector<std::string> names;
  const Mapping registry;
  if (!registry.Valid())
    return names;
  for (size_t index = 0; index < kServerCount; ++index)
    if (const std::string name = registry.Name(index); !name.empty())
      names.push_back(name);
  return names;
}

bool ForgetDeadServers()
{
  // No registry yet: nothing to forget.
  if (!std::filesystem::exists(kRegistryPath))
    return true;
  // Declared before the mapping, so it is destroyed after it and the lock covers every access.
  const Lock lock;
  if (!lock.Held())
    return false;
  const Mapping registry;
  // An unknown layout counts as success with nothing changed; only a lock that cannot be had gives
  // false.
  if (!registry.Valid())
    return true;
  // Goes by process id alone, unlike Name(), so dead servers of other users are cleared as well.
  for (size_t index = 0; index < kServerCount; ++index)
    if (registry.Pid(index) != 0 && Gone(registry.Pid(index)))
      registry.Free(index);
  return true;
}

void RemoveSemaphores(const std::string& serverName)
{
  // The closing underscore keeps "test" from matching the files of "test2".
  const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + serverName + "_";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kShmDir, error))
    if (entry.path().filename().string().starts_with(prefix))
      std::filesystem::remove(entry.path(), error);
}

}  // namespace JackRegistry
