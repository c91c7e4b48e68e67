/*
 * Describes what BMessage promises as a container: several values under one name in the order
 * added, one type per name, and copies that do not affect each other. Failing lookups get as much
 * attention as successful ones, because callers may set a default first and rely on it surviving.
 * No looper or application is needed here.
 */
#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Message.h>

TEST(MessageTest, KeepsWhatAndEntriesInOrder)
{
  BMessage message('TEST');
  EXPECT_EQ(message.what, uint32('TEST'));
  ASSERT_EQ(message.AddInt32("key", 73), B_OK);
  ASSERT_EQ(message.AddInt32("key", 100), B_OK);
  ASSERT_EQ(message.AddString("name", "set1"), B_OK);
  const entry_ref first("/a/b"), second("/c");
  ASSERT_EQ(message.AddRef("refs", &first), B_OK);
  ASSERT_EQ(message.AddRef("refs", &second), B_OK);

  int32 key = 0;
  // Without an index the first value is returned; the form with an index counts from 0, so 1 gives
  // the second value, 100.
  EXPECT_EQ(message.FindInt32("key", &key), B_OK);
  EXPECT_EQ(key, 73);
  EXPECT_EQ(message.FindInt32("key", 1, &key), B_OK);
  EXPECT_EQ(key, 100);
  BString name;
  EXPECT_EQ(message.FindString("name", &name), B_OK);
  EXPECT_EQ(name, "set1");
  entry_ref ref;
  EXPECT_EQ(message.FindRef("refs", 1, &ref), B_OK);
  EXPECT_STREQ(ref.Path(), "/c");
  EXPECT_EQ(message.FindRef("refs", &ref), B_OK);
  EXPECT_STREQ(ref.Path(), "/a/b");

  // Names are counted, not values: the five values added sit under three names.
  EXPECT_EQ(message.CountNames(), 3);
  uint32 type = 0;
  int32 count = 0;
  EXPECT_EQ(message.GetInfo("refs", &type, &count), B_OK);
  EXPECT_EQ(type, uint32(B_REF_TYPE));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(message.HasField("key"));
  EXPECT_FALSE(message.HasField("nothing"));
}

TEST(MessageTest, FailedFindsLeaveTheOutputAlone)
{
  BMessage message('TEST');
  message.AddInt32("key", 5);
  message.AddString("name", "x");

  struct Case {
    const char* name;
    int32 index;
    status_t expected;
  };
  const Case cases[] = {
      {"missing", 0, B_NAME_NOT_FOUND},
      {"name", 0, B_BAD_TYPE},  // a string read as an int32
      {"key", 1, B_BAD_INDEX},
      {"key", -1, B_BAD_INDEX},
  };
  for (const Case& c : cases) {
    // A value no entry holds, set again for each case, so a failed lookup that wrote anything
    // would show.
    int32 value = -77;
    EXPECT_EQ(message.FindInt32(c.name, c.index, &value), c.expected) << c.name << " " << c.index;
    EXPECT_EQ(value, -77) << c.name << " " << c.index;
  }
  BString text("untouched");
  EXPECT_EQ(message.FindString("key", &text), B_BAD_TYPE);
  EXPECT_EQ(text, "untouched");
  entry_ref ref("/kept");
  EXPECT_EQ(message.FindRef("refs", &ref), B_NAME_NOT_FOUND);
  EXPECT_STREQ(ref.Path(), "/kept");
  // With both name and output null, the call must come back with an error code instead of using
  // either pointer.
  EXPECT_EQ(message.FindInt32(nullptr, nullptr), B_BAD_VALUE);
}

TEST(MessageTest, AddingAnotherTypeUnderANameFails)
{
  BMessage message;
  ASSERT_EQ(message.AddInt32("field", 1), B_OK);
  EXPECT_EQ(message.AddString("field", "text"), B_BAD_TYPE);
  int32 count = 0;
  // The type may be passed as null when just the count is wanted. The count of 1 shows that the
  // refused string left no trace.
  message.GetInfo("field", nullptr, &count);
  EXPECT_EQ(count, 1);
}

TEST(MessageTest, StringsKeepEveryByte)
{
  BMessage message;
  // The length is given explicitly, since the text would otherwise end at the zero byte in the
  // middle.
  const BString withNul("a\0b", 3);
  message.AddString("bytes", withNul);
  BString out;
  ASSERT_EQ(message.FindString("bytes", &out), B_OK);
  EXPECT_EQ(out.Length(), 3);
  EXPECT_EQ(out, withNul);
}

TEST(MessageTest, CopiesAreIndependent)
{
  BMessage original('ORIG');
  original.AddInt32("n", 1);
  BMessage copy(original);
  copy.AddInt32("n", 2);
  copy.what = 'COPY';
  BMessage assigned;
  assigned = copy;
  // Emptied only after both copies were made; if they shared its entries, the counts below would
  // fail.
  original.MakeEmpty();

  int32 count = 0;
  EXPECT_EQ(copy.GetInfo("n", nullptr, &count), B_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(assigned.GetInfo("n", nullptr, &count), B_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(assigned.what, uint32('COPY'));
  EXPECT_TRUE(original.IsEmpty());
  // MakeEmpty() removes the entries but leaves the message code.
  EXPECT_EQ(original.what, uint32('ORIG'));
}
