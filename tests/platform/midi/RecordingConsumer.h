#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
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

class RecordingConsumer : public BMidiLocalConsumer {
public:
  RecordingConsumer() : BMidiLocalConsumer("test") {}

  void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) override
  {
    Record({true, channel, note, velocity, time, std::this_thread::get_id()});
  }
  void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time) override
  {
    Record({false, channel, note, velocity, time, std::this_thread::get_id()});
  }

  // What was heard, once at least count events arrived or the deadline passed.
  std::vector<Heard> WaitFor(size_t count)
  {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fHeard.size() >= count; });
    return fHeard;
  }

private:
  void Record(const Heard& heard)
  {
    std::lock_guard<std::mutex> lock(fLock);
    fHeard.push_back(heard);
    fChanged.notify_all();
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Heard> fHeard;
};
