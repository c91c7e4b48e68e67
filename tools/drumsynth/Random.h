#pragma once

#include <cstdint>

// A small seeded generator, so that every build synthesises the same noise.
// The standard library's distributions are not specified bit for bit, which
// is why the conversion to floating point is done here.
class Random {
public:
  explicit Random(uint64_t seed);

  uint64_t Next();
  // Uniform in [-1, 1).
  double Bipolar();
  // Uniform in [low, high).
  double Between(double low, double high);

private:
  // Uniform in [0, 1).
  double Unit();

  uint64_t fState;
};
