/*
 * Sends one note through the ALSA sequencer: it opens an output client, finds the target port by
 * name, subscribes it to the client's own port and sends the event to the subscribers. Each call
 * opens and closes its own sequencer handle, so no state is kept between calls.
 */
#include "AlsaSender.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace {

// The client and port of the first sequencer port named Padthump.
bool FindPadthump(snd_seq_t* seq, int* client, int* port)
{
  snd_seq_client_info_t* clientInfo = nullptr;
  snd_seq_port_info_t* portInfo = nullptr;
  snd_seq_client_info_alloca(&clientInfo);
  snd_seq_port_info_alloca(&portInfo);
  snd_seq_client_info_set_client(clientInfo, -1);
  while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
    snd_seq_port_info_set_client(portInfo, snd_seq_client_info_get_client(clientInfo));
    // Queries give the next id above the one set, so -1 starts at port 0, and it must be set anew
    // for each client.
    snd_seq_port_info_set_port(portInfo, -1);
    while (snd_seq_query_next_port(seq, portInfo) >= 0) {
      if (std::strcmp(snd_seq_port_info_get_name(portInfo), "Padthump") == 0) {
        *client = snd_seq_port_info_get_client(portInfo);
        *port = snd_seq_port_info_get_port(portInfo);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool AlsaSendNote(uint8_t status, uint8_t note, uint8_t velocity)
{
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
    return false;
  int client = -1;
  int port = -1;
  const int own = snd_seq_create_simple_port(seq, "sender", SND_SEQ_PORT_CAP_READ,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  bool sent = own >= 0 && FindPadthump(seq, &client, &port) &&
              snd_seq_connect_to(seq, own, client, port) >= 0;
  if (sent) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, own);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    const uint8_t channel = status & 0x0F;
    // 0x99 & 0xF0 is 0x90, a note-on, and the low half gives channel 9; any other kind is sent as
    // a note-off.
    if ((status & 0xF0) == 0x90)
      snd_seq_ev_set_noteon(&event, channel, note, velocity);
    else
      snd_seq_ev_set_noteoff(&event, channel, note, velocity);
    sent = snd_seq_event_output_direct(seq, &event) >= 0;
    snd_seq_drain_output(seq);
  }
  snd_seq_close(seq);
  return sent;
}
