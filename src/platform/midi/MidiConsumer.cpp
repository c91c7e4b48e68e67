/*
 * Ties a consumer to the process-wide MidiInput, with note hooks that do nothing until a subclass
 * overrides them.
 */
#include "MidiConsumer.h"

#include <cstring>

#include "MidiInput.h"

BMidiLocalConsumer::BMidiLocalConsumer(const char* name)
{
  // fName starts zeroed and its last byte is never written, so a longer name is cut to 63
  // characters and stays terminated.
  if (name != nullptr)
    std::strncpy(fName, name, sizeof fName - 1);
}

BMidiLocalConsumer::~BMidiLocalConsumer() { Unregister(); }

status_t BMidiLocalConsumer::Register()
{
  if (fRegistered)
    return B_OK;
  MidiInput::Get().Add(this);
  fRegistered = true;
  return B_OK;
}

status_t BMidiLocalConsumer::Unregister()
{
  if (!fRegistered)
    return B_ERROR;
  MidiInput::Get().Remove(this);
  fRegistered = false;
  return B_OK;
}

const char* BMidiLocalConsumer::Name() const { return fName; }

void BMidiLocalConsumer::WaitForHooks() const { MidiInput::Get().WaitForHooks(); }

void BMidiLocalConsumer::NoteOff(uchar, uchar, uchar, bigtime_t) {}

void BMidiLocalConsumer::NoteOn(uchar, uchar, uchar, bigtime_t) {}
