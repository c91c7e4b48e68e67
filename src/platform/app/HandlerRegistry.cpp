/*
 * Tracks live handlers by address, each with a token from a growing counter, under one mutex.
 */
#include "HandlerRegistry.h"

HandlerRegistry& HandlerRegistry::Get()
{
  // Never destroyed: handlers of static lifetime may outlive any order of
  // static destruction.
  static auto* registry = new HandlerRegistry();
  return *registry;
}

uint64 HandlerRegistry::Add(const BHandler* handler)
{
  const std::lock_guard guard(fMutex);
  const uint64 token = ++fLastToken;
  fLive[handler] = token;
  return token;
}

void HandlerRegistry::Remove(const BHandler* handler)
{
  const std::lock_guard guard(fMutex);
  fLive.erase(handler);
}

bool HandlerRegistry::IsAlive(const BHandler* handler, uint64 token)
{
  const std::lock_guard guard(fMutex);
  const auto found = fLive.find(handler);
  // A new handler may reuse a deleted one's address; the token then differs.
  return found != fLive.end() && found->second == token;
}

uint64 HandlerRegistry::TokenOf(const BHandler* handler)
{
  const std::lock_guard guard(fMutex);
  const auto found = fLive.find(handler);
  // 0 can mean not registered because Add() counts up first, making 1 the first token.
  return found != fLive.end() ? found->second : 0;
}
