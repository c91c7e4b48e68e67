#pragma once

#include <ostream>
#include <thread>
#include <vector>

#include <MidiConsumer.h>

struct Heard {
  bool on;
  int channel;
  int note;
  int velocity;
  bigtime_t time;
  std::thread::id thread;
  bool operator==(const Heard& other) const
  {
    return on == other.on && channel == other.channel && note == other.note &&
           velocity == other.velocity && time == other.time;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Heard& heard)
{
  return out << (heard.on ? "on " : "off ") << heard.channel << "/" << heard.note << "/"
             << heard.velocity << " @" << heard.time;
}

// Records what its hooks hear. The hooks run inside the render that hands
// the events over, so what a render delivered is here when it returns; only
// the thread that renders may read it.
class RecordingConsumer : public BMidiLocalConsumer {
public:
  RecordingConsumer() : BMidiLocalConsumer("test") {}
  ~RecordingConsumer() override { Unregister(); }

  void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) override
  {
    fHeard.push_back({true, channel, note, velocity, time, std::this_thread::get_id()});
  }
  void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time) override
  {
    fHeard.push_back({false, channel, note, velocity, time, std::this_thread::get_id()});
  }

  // What was heard since the last call.
  std::vector<Heard> Take() { return std::exchange(fHeard, {}); }

private:
  std::vector<Heard> fHeard;
};
