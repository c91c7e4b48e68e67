#pragma once

#include <memory>

#include <EntryRef.h>
#include <String.h>
#include <SupportDefs.h>

// A message: a command code in `what` and any number of named fields. Each
// field has one type and holds one or more entries in the order they were
// added. A Find that fails (no such name, no such index, another type) gives
// an error and leaves the output untouched.
class BMessage {
public:
  uint32 what = 0;

  BMessage();
  explicit BMessage(uint32 what);
  BMessage(const BMessage& other);
  BMessage& operator=(const BMessage& other);
  virtual ~BMessage();

  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  status_t AddString(const char* name, const char* string);
  status_t AddString(const char* name, const BString& string);
  status_t AddRef(const char* name, const entry_ref* ref);

  status_t FindInt32(const char* name, int32* value) const;
  status_t FindInt32(const char* name, int32 index, int32* value) const;
  status_t FindInt64(const char* name, int64* value) const;
  status_t FindInt64(const char* name, int32 index, int64* value) const;
  status_t FindString(const char* name, BString* string) const;
  status_t FindString(const char* name, int32 index, BString* string) const;
  status_t FindRef(const char* name, entry_ref* ref) const;
  status_t FindRef(const char* name, int32 index, entry_ref* ref) const;

  // The type (a B_*_TYPE code) and number of entries of a field.
  status_t GetInfo(const char* name, uint32* type, int32* count) const;
  int32 CountNames() const;
  bool HasField(const char* name) const;
  bool IsEmpty() const;
  status_t MakeEmpty();

private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
};
