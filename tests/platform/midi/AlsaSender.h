#pragma once

#include <cstdint>

// Sends one note message from a sequencer client of the test's own to the
// port named Padthump; false when there is no sequencer or no such port.
bool AlsaSendNote(uint8_t status, uint8_t note, uint8_t velocity);
