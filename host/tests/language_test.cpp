/*
 * Checks how the interface language is chosen from the environment. The chooser gets its variables
 * through a lookup function, so each case supplies a small map and the process environment is
 * never touched. The result carries a page tag, a gettext name and a list of web languages, which
 * must agree with each other. The mapping from one locale name to a catalogue is tested
 * separately.
 */
#include "app/language.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

using kestrova::app::catalogue_of;
using kestrova::app::choose_language;

struct Case {
  // The transparent comparator lets find take the string_view of the lookup without building a
  // string.
  std::map<std::string, std::string, std::less<>> env;
  std::string page_tag;
};

class ChooseLanguage : public testing::TestWithParam<Case> {};

TEST_P(ChooseLanguage, FollowsGettextOrder) {
  const auto& env = GetParam().env;
  const auto chosen = choose_language([&](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(name);
    // Unset gives nullopt, while a variable set to nothing gives an empty string; the chooser must
    // pass over both.
    if (found == env.end()) return std::nullopt;
    return found->second;
  });
  EXPECT_EQ(chosen.page_tag, GetParam().page_tag);
  EXPECT_EQ(chosen.gettext_name, chosen.page_tag == "zh-TW" ? "zh_TW" : "en");
  // Asserted, since front() on an empty list is undefined.
  ASSERT_FALSE(chosen.web.empty());
  EXPECT_EQ(chosen.web.front().substr(0, 2), chosen.page_tag.substr(0, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ChooseLanguage,
    testing::Values(Case{{}, "en"}, Case{{{"LANG", "zh_TW.UTF-8"}}, "zh-TW"}, Case{{{"LANG", "en_US.UTF-8"}}, "en"},
                    Case{{{"LANG", "zh_HK.UTF-8"}}, "zh-TW"}, Case{{{"LANG", "zh_CN.UTF-8"}}, "en"},
                    Case{{{"LANG", "fr_FR.UTF-8"}}, "en"},
                    // LC_ALL, then LC_MESSAGES, then LANG; an empty one does not count.
                    Case{{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "zh_TW.UTF-8"}}, "en"},
                    Case{{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "zh-TW"},
                    // LANGUAGE comes first, its first name with a catalogue wins ...
                    Case{{{"LANGUAGE", "fr:zh_TW:en"}, {"LANG", "en_US.UTF-8"}}, "zh-TW"},
                    Case{{{"LANGUAGE", "en:zh_TW"}, {"LANG", "zh_TW.UTF-8"}}, "en"},
                    Case{{{"LANGUAGE", "de:fr"}, {"LANG", "zh_TW.UTF-8"}}, "zh-TW"},
                    // ... but not under the C locale, as gettext ignores it there.
                    Case{{{"LANGUAGE", "zh_TW"}, {"LANG", "C"}}, "en"}, Case{{{"LANGUAGE", "zh_TW"}}, "en"}));

TEST(CatalogueOf, NamesTheTraditionalChineseFamilyAndEnglish) {
  for (const char* name : {"zh_TW", "zh_TW.UTF-8", "zh_HK.Big5HKSCS", "zh_MO", "zh-Hant", "zh-Hant-TW", "zh_TW@x"})
    EXPECT_EQ(catalogue_of(name), "zh-TW") << name;
  for (const char* name : {"en", "en_US.UTF-8", "en-GB"}) EXPECT_EQ(catalogue_of(name), "en") << name;
  // A name without a catalogue gives nullopt here, not English; falling back to English is left to
  // the chooser, which gives "en" for LANG=zh_CN.UTF-8.
  for (const char* name : {"zh_CN.UTF-8", "zh", "zh-Hans", "fr_FR", "C", ""})
    EXPECT_EQ(catalogue_of(name), std::nullopt) << name;
}

}  // namespace
