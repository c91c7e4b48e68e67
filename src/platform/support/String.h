#pragma once

#include <string>

#include "SupportDefs.h"

// A growable byte string. Any byte may appear in it, NUL included; String()
// stops at the first NUL as C text does, Length() counts every byte.
class BString {
public:
  BString() = default;
  BString(const char* text);
  BString(const char* bytes, int32 length);
  BString(const BString&) = default;
  BString(BString&&) noexcept = default;
  ~BString() = default;

  BString& operator=(const BString&) = default;
  BString& operator=(BString&&) noexcept = default;
  BString& operator=(const char* text);

  const char* String() const { return fBytes.c_str(); }
  int32 Length() const { return static_cast<int32>(fBytes.size()); }

  BString& operator+=(const char* text);

  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator==(const BString& other) const { return fBytes == other.fBytes; }
  bool operator!=(const BString& other) const { return fBytes != other.fBytes; }

  // Inserts at byte position `position`, clamped to the string's bounds.
  BString& Insert(const BString& text, int32 position);

  BString& Truncate(int32 newLength);
  BString& SetTo(const char* bytes, int32 length);

private:
  std::string fBytes;
};
