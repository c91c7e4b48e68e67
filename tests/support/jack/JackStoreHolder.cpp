// Wedges libjack's metadata store the way a JACK client stopped at the wrong
// moment does: it opens a client (of no server; the store is opened all the
// same) and stops itself with SIGSTOP the moment it holds one of the store's
// locks, which are mutexes in files under /dev/shm shared by every process
// that opens it. Every JACK open on the machine then hangs until the store
// is removed, so it is only ever run with a /dev/shm of its own.
//
// Built without sanitizers: it replaces pthread_mutex_lock, which
// ThreadSanitizer's runtime defines too.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <jack/jack.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using LockCall = int (*)(pthread_mutex_t*);

LockCall gRealLock = nullptr;
volatile bool gArmed = false;

// Whether address lies in a mapping of one of the store's files. Reads with
// plain system calls: stdio could lock a mutex of its own here.
bool InStore(const void* address)
{
  static char maps[1 << 16];
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  size_t size = 0;
  for (ssize_t got = 1; got > 0 && size + 1 < sizeof maps; size += static_cast<size_t>(got))
    if ((got = read(fd, maps + size, sizeof maps - 1 - size)) <= 0)
      break;
  close(fd);
  maps[size] = '\0';
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (char* line = maps; line != nullptr && *line != '\0';) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr)
      *end = '\0';
    unsigned long from = 0;
    unsigned long to = 0;
    if (std::sscanf(line, "%lx-%lx", &from, &to) == 2 && at >= from && at < to &&
        std::strstr(line, "/jack_db-") != nullptr)
      return true;
    line = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

void Quiet(const char*) {}

void OpenClient()
{
  jack_status_t status;
  jack_client_t* client = jack_client_open(
      "t-store-holder", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
      "padthump-no-such-server");
  if (client != nullptr)
    jack_client_close(client);
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
  if (gRealLock == nullptr)
    gRealLock = reinterpret_cast<LockCall>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  const int result = gRealLock(mutex);
  if (result == 0 && gArmed && InStore(mutex)) {
    gArmed = false;
    raise(SIGSTOP);
  }
  return result;
}

// Exits 1 if it never held a lock of the store.
int main()
{
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  // The first open makes the store; the lock is taken in one that is whole.
  OpenClient();
  gArmed = true;
  OpenClient();
  return 1;
}
