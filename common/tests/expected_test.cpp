#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "common/expected.hpp"

namespace kestrova {
namespace {

// A text meant as an error must never become a value by converting: a JSON
// value can be built from a string, an Expected of one cannot.
static_assert(std::is_constructible_v<boost::json::value, std::string>);
static_assert(!std::is_constructible_v<Expected<boost::json::value>, std::string>);
static_assert(!std::is_constructible_v<Expected<boost::json::value>, const char*>);
static_assert(!std::is_constructible_v<Expected<std::string>, const char*>);
static_assert(!std::is_constructible_v<Expected<long>, int>);

TEST(Expected, AStringValueAndAStringErrorStayApart) {
  // Value and error share a type here; only the way in decides which it is.
  const Expected<std::string> value = std::string("nothing went wrong");
  const Expected<std::string> error = Unexpected("Request failed: refused");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "nothing went wrong");
  EXPECT_THROW((void)value.error(), std::bad_variant_access);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), "Request failed: refused");
  EXPECT_THROW((void)error.value(), std::bad_variant_access);
  EXPECT_EQ(Expected<std::string>().value(), "");  // a default value, not an error
}

TEST(Expected, VoidIsSuccessUnlessGivenAnError) {
  const Expected<void> done;
  const Expected<void> failed = Unexpected("cannot listen on 127.0.0.1:3002");
  EXPECT_TRUE(done);
  EXPECT_THROW((void)done.error(), std::bad_optional_access);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot listen on 127.0.0.1:3002");
}

TEST(Expected, MovesValuesAndErrorsOutWithoutCopying) {
  Expected<std::unique_ptr<int>> value = std::make_unique<int>(7);
  const std::unique_ptr<int> taken = std::move(value).value();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 7);

  Expected<int, std::unique_ptr<std::string>> error = Unexpected(std::make_unique<std::string>("gone"));
  const std::unique_ptr<std::string> why = std::move(error).error();
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "gone");

  Expected<void, std::unique_ptr<std::string>> void_error = Unexpected(std::make_unique<std::string>("no"));
  EXPECT_EQ(*std::move(void_error).error(), "no");
}

TEST(Expected, ReachesIntoItsValue) {
  Expected<std::string> value = std::string("abc");
  value->push_back('d');
  EXPECT_EQ(value->size(), 4u);
  EXPECT_EQ(*std::move(value), "abcd");
}

}  // namespace
}  // namespace kestrova
