#include <gtest/gtest.h>

#include <string>

#include "format/NameIndex.h"

namespace arkwell {
namespace {

// Enough names for the table to grow many times; every name is found again
// after the growth, and only an exact repeat is a repeat.
TEST(NameIndex, FindsEveryEarlierNameThroughEveryGrowth) {
  TAPKEntries entries;
  TNameIndex index(entries);
  const auto add = [&](std::string name) {
    TAPKEntry entry;
    entry.Name = std::move(name);
    entries.push_back(std::move(entry));
    return index.Add(entries.size() - 1);
  };
  constexpr int kNames = 100000;
  for (int i = 0; i < kNames; ++i) ASSERT_TRUE(add("dir\\file" + std::to_string(i))) << i;
  // Names that differ from one added only in case, in length or in a last
  // code-page letter.
  for (const std::string other : {"DIR\\file0", "dir\\file", "dir\\file00", "dir\\file1\xE9"}) {
    EXPECT_TRUE(add(other)) << other;
  }
  for (int i = 0; i < kNames; i += 997) EXPECT_FALSE(add("dir\\file" + std::to_string(i))) << i;
  EXPECT_FALSE(add("DIR\\file0"));
}

}  // namespace
}  // namespace arkwell
