// The host's texts through the compiled catalogues of the build, as the
// program finds them. A program of its own: it sets LANGUAGE and the
// messages locale of the process.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "client/connection_outcome.hpp"
#include "common/translation.hpp"

namespace kestrova {
namespace {

TEST(Translation, SpeaksTheChosenLanguageWithTheValuesInPlace) {
  client::FetchError refused{FailureKind::unreachable, "Request failed: refused", "Connection refused"};
  ServerAddress address;
  address.host = "127.0.0.1";
  address.host_and_port = "127.0.0.1:9";

  // Under a locale this machine may not have installed: the catalogue is
  // found all the same.
  ::setenv("LC_ALL", "zh_TW.UTF-8", 1);  // NOLINT(concurrency-mt-unsafe): the test has one thread
  start_translations("zh_TW", KESTROVA_LOCALE_DIR);
  EXPECT_STREQ(tr("_Quit"), "結束(_Q)");
  EXPECT_EQ(fill(tr("About {product}"), {{"product", "Kestrova Studio"}}), "關於 Kestrova Studio");
  EXPECT_EQ(client::diagnosis(refused, address).message, "127.0.0.1:9 沒有回應（Connection refused）");

  start_translations("en", KESTROVA_LOCALE_DIR);
  EXPECT_STREQ(tr("_Quit"), "_Quit");
  EXPECT_EQ(client::diagnosis(refused, address).message, "Nothing answers at 127.0.0.1:9 (Connection refused)");
}

}  // namespace
}  // namespace kestrova
