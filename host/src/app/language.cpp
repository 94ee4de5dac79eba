/*
 * Picks the interface language from environment variables and finds the folder of translations.
 * choose_language takes the lookup as a function, and language_from_environment supplies one built
 * on getenv. Names taken from the variables go through catalogue_of, which yields a catalogue or
 * nothing, and language_of expands the chosen catalogue into the tags for the page, gettext and
 * the web view.
 */
#include "app/language.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace kestrova::app {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A variable set to the empty string counts as unset, so the search moves on to the next one.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

UiLanguage language_of(const std::string& catalogue) {
  if (catalogue == "zh-TW") return {"zh-TW", "zh_TW", {"zh-TW", "zh", "en"}};
  return {"en", "en", {"en-US", "en"}};
}

}  // namespace

std::optional<std::string> catalogue_of(std::string_view name) {
  // language[_territory][.codeset][@modifier], or a BCP 47 tag.
  const auto name_end = name.find_first_of(".@");
  const std::string bare = lower(name.substr(0, name_end));
  std::string tag;
  // Locale names and language tags meet in one form here: "zh_TW.UTF-8" has become "zh_tw" and now
  // turns into "zh-tw".
  std::transform(bare.begin(), bare.end(), std::back_inserter(tag), [](char c) { return c == '_' ? '-' : c; });
  const auto language = tag.substr(0, tag.find('-'));
  if (language == "en") return "en";
  if (language != "zh") return std::nullopt;
  for (const std::string_view part : {"-tw", "-hk", "-mo", "-hant"})
    if (tag.find(part) != std::string::npos) return "zh-TW";
  // Plain "zh" and "zh_CN" end here without a catalogue, so a later entry in LANGUAGE can still
  // win.
  return std::nullopt;
}

UiLanguage choose_language(const EnvLookup& env) {
  std::optional<std::string> messages;
  for (const std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (!messages) messages = non_empty(env, name);
  // With no messages locale set at all, LANGUAGE is ignored just as it is for "C.UTF-8".
  const bool c_locale = !messages || *messages == "C" || *messages == "POSIX" || messages->starts_with("C.");
  // The first name with a catalogue wins; English is the messages' own
  // language, so "en" ends the search too. The host sets LANGUAGE to the
  // choice, so that gettext follows it.
  if (!c_locale) {
    if (auto list = non_empty(env, "LANGUAGE")) {
      std::string_view rest = *list;
      // For "fr:zh_TW:en", "fr" has no catalogue and "zh_TW" ends the search. An empty entry
      // between two colons matches nothing and is passed over.
      while (!rest.empty()) {
        const auto end = rest.find(':');
        if (auto found = catalogue_of(rest.substr(0, end))) return language_of(*found);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      }
    }
  }
  if (messages)
    if (auto found = catalogue_of(*messages)) return language_of(*found);
  return language_of("en");
}

UiLanguage language_from_environment() {
  return choose_language([](std::string_view name) -> std::optional<std::string> {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once at start, before any thread.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::string locale_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without /proc, the package's place.
  if (error) return "/usr/share/locale";
  // Two steps up from the program: "/usr/bin/app" gives "/usr/share/locale".
  return (program.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace kestrova::app
