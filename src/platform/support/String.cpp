/*
 * Wraps a byte string with int32 lengths and positions, reading a null pointer as empty text and
 * clamping or ignoring out-of-range numbers instead of reporting them.
 */
#include "String.h"

#include <algorithm>
#include <cstring>

BString::BString(const char* text) : fBytes(text != nullptr ? text : "") {}

BString::BString(const char* bytes, int32 length) { SetTo(bytes, length); }

BString& BString::operator=(const char* text)
{
  fBytes = text != nullptr ? text : "";
  return *this;
}

BString& BString::operator+=(const char* text)
{
  if (text != nullptr)
    fBytes += text;
  return *this;
}

bool BString::operator==(const char* text) const { return fBytes == (text != nullptr ? text : ""); }

BString& BString::Insert(const BString& text, int32 position)
{
  // A negative position inserts at the front, one past the end appends.
  const size_t at = static_cast<size_t>(std::clamp(position, int32(0), Length()));
  fBytes.insert(at, text.fBytes);
  return *this;
}

BString& BString::Truncate(int32 newLength)
{
  if (newLength >= 0 && newLength < Length())
    fBytes.resize(static_cast<size_t>(newLength));
  return *this;
}

BString& BString::SetTo(const char* bytes, int32 length)
{
  // Otherwise exactly length bytes are copied, zero bytes included, so the caller's buffer must
  // hold at least that many.
  if (bytes == nullptr || length <= 0)
    fBytes.clear();
  else
    fBytes.assign(bytes, static_cast<size_t>(length));
  return *this;
}
