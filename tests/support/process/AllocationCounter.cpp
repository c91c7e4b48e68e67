/*
 * Routes the plain forms of operator new through one helper that counts calls while the calling
 * thread's own flag is set.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local int64_t tAllocations = 0;

void* Allocate(std::size_t size)
{
  if (tCounting)
    ++tAllocations;
  // malloc may answer a size of 0 with null, which would look like exhausted memory, so one byte
  // is asked for instead.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr)
    throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace AllocationCounter {

void Start()
{
  tAllocations = 0;
  tCounting = true;
}

int64_t Stop()
{
  tCounting = false;
  return tAllocations;
}

}  // namespace AllocationCounter
