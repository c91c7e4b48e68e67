/*
 * Keeps a message's fields as a vector of named entries lists, each list tagged with one type
 * code. The typed Add and Find methods narrow down to one template that writes and one that reads,
 * and both compare type codes before touching a value. Each message owns its storage alone, so
 * copies are deep. Nothing here locks, so threads sharing one message must guard it themselves.
 */
#include "Message.h"

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "AppDefs.h"

namespace {

using Value = std::variant<int8, int32, int64, bool, std::string, entry_ref>;

// The first value added fixes the type, and each entry holds the variant alternative matching it;
// Get relies on that when it calls std::get.
struct Field {
  std::string name;
  uint32 type;
  std::vector<Value> values;
};

// Left without a body, so using a type that has no specialization below breaks the build instead
// of storing a wrong code.
template <typename T>
constexpr uint32 TypeOf();
template <>
constexpr uint32 TypeOf<int8>()
{
  return B_INT8_TYPE;
}
template <>
constexpr uint32 TypeOf<int32>()
{
  return B_INT32_TYPE;
}
template <>
constexpr uint32 TypeOf<int64>()
{
  return B_INT64_TYPE;
}
template <>
constexpr uint32 TypeOf<bool>()
{
  return B_BOOL_TYPE;
}
template <>
constexpr uint32 TypeOf<std::string>()
{
  return B_STRING_TYPE;
}
template <>
constexpr uint32 TypeOf<entry_ref>()
{
  return B_REF_TYPE;
}

}  // namespace

struct BMessage::Impl {
  std::vector<Field> fields;

  // Linear search by content. Names stay unique because Add appends a field only when this finds
  // none. The name must not be null, and the pointer holds only until the fields next change.
  Field* Find(const char* name)
  {
    for (Field& field : fields) {
      if (field.name == name)
        return &field;
    }
    return nullptr;
  }

  const Field* Find(const char* name) const { return const_cast<Impl*>(this)->Find(name); }

  // The type of the value picks the type code. Adding int32 5 and then 7 under "x" gives one field
  // with entries 5 and 7; adding a string under "x" afterwards gives B_BAD_TYPE and changes
  // nothing.
  template <typename T>
  status_t Add(const char* name, T value)
  {
    if (name == nullptr)
      return B_BAD_VALUE;
    Field* field = Find(name);
    if (field == nullptr) {
      fields.push_back(Field{name, TypeOf<T>(), {}});
      // Taken after push_back, which may move the fields elsewhere.
      field = &fields.back();
    } else if (field->type != TypeOf<T>()) {
      return B_BAD_TYPE;
    }
    field->values.emplace_back(std::move(value));
    return B_OK;
  }

  // Points into the stored entry without copying, so the pointer holds only until the message
  // changes or goes. With two entries, indexes 0 and 1 succeed, while -1 and 2 give B_BAD_INDEX.
  template <typename T>
  status_t Get(const char* name, int32 index, const T** value) const
  {
    if (name == nullptr)
      return B_BAD_VALUE;
    const Field* field = Find(name);
    if (field == nullptr)
      return B_NAME_NOT_FOUND;
    if (field->type != TypeOf<T>())
      return B_BAD_TYPE;
    if (index < 0 || index >= static_cast<int32>(field->values.size()))
      return B_BAD_INDEX;
    *value = &std::get<T>(field->values[index]);
    return B_OK;
  }

  // Writes the output only once Get has succeeded, which is what leaves it untouched on failure.
  template <typename T, typename Out>
  status_t Copy(const char* name, int32 index, Out* out) const
  {
    if (out == nullptr)
      return B_BAD_VALUE;
    const T* value = nullptr;
    const status_t status = Get<T>(name, index, &value);
    if (status == B_OK)
      *out = *value;
    return status;
  }
};


BMessage::BMessage() : fImpl(std::make_unique<Impl>()) {}

BMessage::BMessage(uint32 command) : what(command), fImpl(std::make_unique<Impl>()) {}

// The source always has an Impl: declaring the copy operations suppresses moves, so none is ever
// left empty.
BMessage::BMessage(const BMessage& other)
  : what(other.what), fImpl(std::make_unique<Impl>(*other.fImpl))
{}

BMessage& BMessage::operator=(const BMessage& other)
{
  if (this != &other) {
    what = other.what;
    *fImpl = *other.fImpl;
  }
  return *this;
}

BMessage::~BMessage() = default;

status_t BMessage::AddInt32(const char* name, int32 value) { return fImpl->Add(name, value); }
status_t BMessage::AddInt64(const char* name, int64 value) { return fImpl->Add(name, value); }
status_t BMessage::AddString(const char* name, const char* string)
{
  // Building a std::string from null is undefined, so it is refused first.
  if (string == nullptr)
    return B_BAD_VALUE;
  return fImpl->Add(name, std::string(string));
}

status_t BMessage::AddString(const char* name, const BString& string)
{
  // Passing the length keeps any zero bytes inside the string.
  return fImpl->Add(name, std::string(string.String(), string.Length()));
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
  if (ref == nullptr)
    return B_BAD_VALUE;
  return fImpl->Add(name, *ref);
}

status_t BMessage::FindInt32(const char* name, int32* value) const
{
  return FindInt32(name, 0, value);
}
status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
  return fImpl->Copy<int32>(name, index, value);
}

status_t BMessage::FindInt64(const char* name, int64* value) const
{
  return FindInt64(name, 0, value);
}
status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
  return fImpl->Copy<int64>(name, index, value);
}

status_t BMessage::FindString(const char* name, BString* string) const
{
  return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const
{
  if (string == nullptr)
    return B_BAD_VALUE;
  // Uses Get, not Copy, because a BString is set from bytes and a length.
  const std::string* value = nullptr;
  const status_t status = fImpl->Get<std::string>(name, index, &value);
  if (status == B_OK)
    string->SetTo(value->data(), static_cast<int32>(value->size()));
  return status;
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
  return fImpl->Copy<entry_ref>(name, index, ref);
}

// Either output may be null when the caller doesn't need it.
status_t BMessage::GetInfo(const char* name, uint32* type, int32* count) const
{
  if (name == nullptr)
    return B_BAD_VALUE;
  const Field* field = fImpl->Find(name);
  if (field == nullptr)
    return B_NAME_NOT_FOUND;
  if (type != nullptr)
    *type = field->type;
  if (count != nullptr)
    *count = static_cast<int32>(field->values.size());
  return B_OK;
}

int32 BMessage::CountNames() const { return static_cast<int32>(fImpl->fields.size()); }

bool BMessage::HasField(const char* name) const
{
  return name != nullptr && fImpl->Find(name) != nullptr;
}

bool BMessage::IsEmpty() const { return fImpl->fields.empty(); }

// Drops the fields only; the command code stays.
status_t BMessage::MakeEmpty()
{
  fImpl->fields.clear();
  return B_OK;
}
