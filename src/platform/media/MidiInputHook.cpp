/*
 * Lets MIDI code hook into the AudioEngine and convert between output frames and times; an output
 * counts as chosen once the engine's output name is non-empty.
 */
#include "MidiInputHook.h"

#include "AudioEngine.h"

namespace MediaMidi {

void SetPeriodHook(PeriodHook hook, void* cookie) { AudioEngine::Get().SetMidiHook(hook, cookie); }

bool PortOpen() { return AudioEngine::Get().MidiPortOpen(); }

bool OutputChosen() { return !AudioEngine::Get().OutputName().empty(); }

bigtime_t TimeOfFrame(int64 frame) { return AudioEngine::Get().TimeOfFrame(frame); }

int64 FrameOfTime(bigtime_t time) { return AudioEngine::Get().FrameOfTime(time); }

}  // namespace MediaMidi
