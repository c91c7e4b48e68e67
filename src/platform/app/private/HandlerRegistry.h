#pragma once

#include <mutex>
#include <unordered_map>

#include <SupportDefs.h>

class BHandler;

// Every handler alive, each under a token of its own that is never given
// out again. A message addressed to a handler carries its token, so a
// handler deleted since, or a new one made at the same address, is never
// mistaken for the one meant.
class HandlerRegistry {
public:
  static HandlerRegistry& Get();

  uint64 Add(const BHandler* handler);
  void Remove(const BHandler* handler);
  bool IsAlive(const BHandler* handler, uint64 token);
  // 0 when the handler is gone.
  uint64 TokenOf(const BHandler* handler);

private:
  std::mutex fMutex;
  std::unordered_map<const BHandler*, uint64> fLive;
  uint64 fLastToken = 0;
};
