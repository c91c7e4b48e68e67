#pragma once

// A second-order filter section with the usual audio-cookbook designs.
class Biquad {
public:
  static Biquad LowPass(double frequency, double q);
  static Biquad HighPass(double frequency, double q);
  // Unity gain at the centre frequency.
  static Biquad BandPass(double frequency, double q);

  double Process(double input);

private:
  Biquad(double b0, double b1, double b2, double a0, double a1, double a2);

  double fB0;
  double fB1;
  double fB2;
  double fA1;
  double fA2;
  double fX1 = 0.0;
  double fX2 = 0.0;
  double fY1 = 0.0;
  double fY2 = 0.0;
};
