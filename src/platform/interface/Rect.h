#pragma once

// A rectangle in inclusive pixel coordinates: (0, 0, 145, 205) covers 146 by
// 206 pixels, and Width() is right minus left.
class BRect {
public:
  float left = 0;
  float top = 0;
  float right = -1;
  float bottom = -1;

  BRect() = default;
  BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  bool IsValid() const { return left <= right && top <= bottom; }

  void OffsetBy(float dx, float dy);
  void OffsetTo(float x, float y);

  bool operator==(const BRect& other) const;
  bool operator!=(const BRect& other) const { return !(*this == other); }
};
