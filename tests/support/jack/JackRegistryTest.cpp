// A JACK server killed without warning leaves its place in the machine's
// registry of eight; the test servers free such places themselves, so that a
// run after a killed one (or beside another tool's dead servers) still finds
// room.

#include "JackRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "JackServer.h"

namespace {

bool Registered(const std::string& name)
{
  const std::vector<std::string> names = JackRegistry::Servers();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(JackRegistry, AKilledServersPlaceAndSemaphoresAreFreed)
{
  JackServer jack;
  ASSERT_TRUE(jack.Start()) << jack.Error();
  ASSERT_TRUE(Registered(jack.Name())) << "the running server is not in the registry";
  const std::filesystem::path semaphore =
      "/dev/shm/jack_sem." + std::to_string(getuid()) + "_" + jack.Name() + "_system";
  ASSERT_TRUE(std::filesystem::exists(semaphore)) << semaphore;

  jack.Kill();
  ASSERT_TRUE(JackRegistry::ForgetDeadServers()) << "the registry stayed locked";
  EXPECT_FALSE(Registered(jack.Name())) << "the killed server still holds its place";
  JackRegistry::RemoveSemaphores(jack.Name());
  EXPECT_FALSE(std::filesystem::exists(semaphore)) << semaphore;

  // Forgetting never touches a live server.
  JackServer other;
  ASSERT_TRUE(other.Start()) << other.Error();
  ASSERT_TRUE(JackRegistry::ForgetDeadServers());
  EXPECT_TRUE(Registered(other.Name()));
  ASSERT_TRUE(jack.Start()) << jack.Error();
  EXPECT_TRUE(Registered(jack.Name()));
}

}  // namespace
