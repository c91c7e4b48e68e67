// Exits 0 when a client can connect to the JACK server named by the first
// argument, 1 when not. JackServer runs it as a process of its own, because
// libjack's state is shared by a whole process: a probe's connection made in
// a test while the code under test still closes a client of a dead server of
// the same name crashed inside libjack.

#include <unistd.h>

#include <jack/jack.h>

#include <string>

namespace {

void Quiet(const char*) {}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
    return 2;
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  const std::string name = "t-probe-" + std::to_string(getpid());
  jack_status_t status;
  jack_client_t* client = jack_client_open(
      name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
      argv[1]);
  if (client == nullptr)
    return 1;
  jack_client_close(client);
  return 0;
}
