/*
 * Exercises construction, appending, insertion, truncation and comparison of the string class,
 * with null pointers, out-of-range positions and embedded NUL bytes as the edge cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "String.h"

TEST(BString, BuildsFromTextAndAppends)
{
  BString empty;
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_STREQ(empty.String(), "");
  EXPECT_TRUE(empty == "");

  BString path("/home");
  path += "/";
  path += "xyz";
  path += nullptr;
  EXPECT_TRUE(path == "/home/xyz");
  EXPECT_FALSE(path == "/home/xy");
  EXPECT_EQ(path.Length(), 9);

  BString null(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.Length(), 0);
  path = static_cast<const char*>(nullptr);
  EXPECT_TRUE(path == "");
}

TEST(BString, InsertsAtAnyPositionClamped)
{
  struct Case {
    int32 position;
    const char* expected;
  } cases[] = {
      {0, "/dir/name"}, {2, "na/dir/me"}, {4, "name/dir/"}, {99, "name/dir/"}, {-5, "/dir/name"}};
  for (const Case& c : cases) {
    // Insert changes the string in place, so each row starts from a fresh one.
    BString name("name");
    name.Insert(BString("/dir/"), c.position);
    EXPECT_STREQ(name.String(), c.expected) << "position " << c.position;
  }
}

TEST(BString, KeepsEveryByteValue)
{
  std::string bytes;
  for (int value = 0; value < 256; ++value)
    bytes += static_cast<char>(value);
  BString all(bytes.data(), static_cast<int32>(bytes.size()));
  EXPECT_EQ(all.Length(), 256);
  EXPECT_EQ(std::string(all.String(), static_cast<size_t>(all.Length())), bytes);
  // The 257th byte is a NUL at the very end, which is kept only if the given length counts.
  bytes += '\0';
  all.SetTo(bytes.data(), static_cast<int32>(bytes.size()));
  EXPECT_EQ(all.Length(), 257);
  BString copy = all;
  EXPECT_TRUE(copy == all);
  // If truncating the copy reached the original too, both would still compare equal below.
  copy.Truncate(3);
  EXPECT_EQ(copy.Length(), 3);
  EXPECT_TRUE(copy != all);
}
