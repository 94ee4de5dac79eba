#pragma once

// The language the app speaks, chosen once at start from the environment as
// gettext chooses it: LANGUAGE (a list, heeded only when the messages locale
// is not C or POSIX), then LC_ALL, LC_MESSAGES, LANG. Traditional Chinese
// for zh_TW, zh_HK, zh_MO and zh_Hant; English for anything else. The page
// and the web view are told the same choice.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::app {

struct UiLanguage {
  std::string page_tag;          // the page's catalogue: "zh-TW" or "en"
  std::string gettext_name;      // what LANGUAGE is set to: "zh_TW" or "en"
  std::vector<std::string> web;  // the web view's preferred languages, best first
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The catalogue one locale or language name asks for ("zh_TW.UTF-8",
// "zh_Hant", "en_US"): "zh-TW", "en", or nothing for a language without one.
std::optional<std::string> catalogue_of(std::string_view name);

UiLanguage choose_language(const EnvLookup& env);

// The process environment, read through getenv.
UiLanguage language_from_environment();

// The folder of the host's compiled catalogues: share/locale beside the
// executable's bin/ folder, in the build folder as in the package.
std::string locale_folder();

}  // namespace kestrova::app
