#pragma once

#include <cstdint>

// Counts the allocations one thread makes while it counts. Linking this file
// into an executable replaces the global operator new for all of it.
namespace AllocationCounter {

// Counting on, for the calling thread only.
void Start();
// Counting off; gives how many allocations the calling thread made since
// Start().
int64_t Stop();

}  // namespace AllocationCounter
