#pragma once

#include <string>
#include <vector>

// JACK's machine-wide registry of servers, as the test servers need it. It
// holds eight servers; a server killed without warning keeps its place, and
// jackd itself gives a place back only to a new server of the same name.
namespace JackRegistry {

// The names of the servers registered, dead ones too, for this user.
std::vector<std::string> Servers();
// Frees the place of every registered server whose process is gone, under
// the lock jackd itself takes for the registry. False when the registry
// could not be locked in time (a stopped server may hold it); nothing is
// changed then.
bool ForgetDeadServers();
// Removes the semaphore files that servers and clients of the server name
// leave behind when killed. Only for a name no process uses any more.
void RemoveSemaphores(const std::string& serverName);

}  // namespace JackRegistry
