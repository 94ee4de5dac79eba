#include "common/translation.hpp"

#include <libintl.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>

namespace kestrova {

void start_translations(const std::string& language, const std::string& locale_dir) {
  // gettext reads LANGUAGE only while the messages locale is not C. When the
  // desktop's locale is not installed, setlocale fails and leaves C; C.UTF-8
  // is built into the C library and lets LANGUAGE choose all the same. Only
  // the messages follow the locale here: numbers that the host writes and
  // reads keep the C form.
  // NOLINTBEGIN(concurrency-mt-unsafe): once at start, before any thread.
  ::setenv("LANGUAGE", language.c_str(), 1);
  if (!std::setlocale(LC_MESSAGES, "")) std::setlocale(LC_MESSAGES, "C.UTF-8");
  // NOLINTEND(concurrency-mt-unsafe)
  ::bindtextdomain(text_domain, locale_dir.c_str());
  ::bind_textdomain_codeset(text_domain, "UTF-8");
}

const char* tr(const char* text) { return ::dgettext(text_domain, text); }

namespace {

bool is_name(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto open = text.find('{');
    const auto close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(0, open));
    const auto name = text.substr(open + 1, close - open - 1);
    if (!is_name(name)) {
      // A brace of the text itself: the name, if any, starts later.
      out.push_back('{');
      text.remove_prefix(open + 1);
      continue;
    }
    const auto* value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    out.append(value != values.end() ? value->second : text.substr(open, close - open + 1));
    text.remove_prefix(close + 1);
  }
  out.append(text);
  return out;
}

}  // namespace kestrova
