#include <string>

#include <gtest/gtest.h>

#include "common/translation.hpp"

namespace kestrova {
namespace {

TEST(Fill, PutsEachValueWhereItsNameStands) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A translation may move names or use one twice; a value is never read
  // as a text with names of its own.
  const Case cases[] = {
      {"Nothing answers at {address} ({detail})", "Nothing answers at 127.0.0.1:9 (refused {address})"},
      {"{detail}: {address}, again {address}", "refused {address}: 127.0.0.1:9, again 127.0.0.1:9"},
      {"a {name} without a value", "a {name} without a value"},
      {"an open { brace {address}", "an open { brace 127.0.0.1:9"},
      {"an unclosed {address", "an unclosed {address"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill(c.text, {{"address", "127.0.0.1:9"}, {"detail", "refused {address}"}}), c.want) << c.text;
}

}  // namespace
}  // namespace kestrova
