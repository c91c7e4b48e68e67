/*
 * Runs a two-pole filter over a stream, one sample at a time. The design functions turn a
 * frequency and q into coefficients, and the constructor divides them by a0 so that Process needs
 * no division. Each instance carries its own history, so one stream needs one instance, fed in
 * order.
 */
#include "Biquad.h"

#include <cmath>
#include <numbers>

#include "Signal.h"

namespace {

struct Angle {
  double cosine;
  double alpha;
};

Angle AngleFor(double frequency, double q)
{
  const double omega = 2.0 * std::numbers::pi * frequency / Signal::kSampleRate;
  return {std::cos(omega), std::sin(omega) / (2.0 * q)};
}

}  // namespace

Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
  : fB0(b0 / a0), fB1(b1 / a0), fB2(b2 / a0), fA1(a1 / a0), fA2(a2 / a0)
{}

Biquad Biquad::LowPass(double frequency, double q)
{
  const Angle w = AngleFor(frequency, q);
  const double side = (1.0 - w.cosine) / 2.0;
  return Biquad(side, 1.0 - w.cosine, side, 1.0 + w.alpha, -2.0 * w.cosine, 1.0 - w.alpha);
}

Biquad Biquad::HighPass(double frequency, double q)
{
  const Angle w = AngleFor(frequency, q);
  const double side = (1.0 + w.cosine) / 2.0;
  return Biquad(side, -(1.0 + w.cosine), side, 1.0 + w.alpha, -2.0 * w.cosine, 1.0 - w.alpha);
}

Biquad Biquad::BandPass(double frequency, double q)
{
  const Angle w = AngleFor(frequency, q);
  return Biquad(w.alpha, 0.0, -w.alpha, 1.0 + w.alpha, -2.0 * w.cosine, 1.0 - w.alpha);
}

double Biquad::Process(double input)
{
  const double output = fB0 * input + fB1 * fX1 + fB2 * fX2 - fA1 * fY1 - fA2 * fY2;
  // The older value moves first; the other order would copy the new input into both slots.
  fX2 = fX1;
  fX1 = input;
  fY2 = fY1;
  fY1 = output;
  return output;
}
