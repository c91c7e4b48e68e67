/*
 * Shifts a rectangle by adding the same offset to opposite edges, and compares two by exact float
 * equality.
 */
#include "Rect.h"

void BRect::OffsetBy(float dx, float dy)
{
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void BRect::OffsetTo(float x, float y) { OffsetBy(x - left, y - top); }

bool BRect::operator==(const BRect& other) const
{
  return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}
