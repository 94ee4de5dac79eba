#pragma once

// The native texts a person reads (the menu, the keyring's label, the
// connection screen's diagnoses), through GNU gettext in the text domain
// below. The catalogues are host/po/*.po; the build compiles them into
// share/locale/<language>/LC_MESSAGES/kestrova-studio.mo beside bin/, as the
// package installs them. Until start_translations runs, every text is its
// English original, which is what the tests of the libraries see.
//
// Texts with values name them in braces, as the page's catalogues do:
// fill(tr("Nothing answers at {address}"), {{"address", where}}). A
// translator moves a name, never drops or renames one; the catalogue check
// holds them to it.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

inline constexpr const char* text_domain = "kestrova-studio";

// Speaks `language` (a gettext language name: "zh_TW", "en") from then on,
// with the catalogues under `locale_dir`. Sets LANGUAGE and the messages
// locale, so it runs once at start, before any thread.
void start_translations(const std::string& language, const std::string& locale_dir);

// The text in the language spoken, as UTF-8.
const char* tr(const char* text);

// Marks a text kept as data for the catalogue; tr() translates it where it
// is shown.
constexpr const char* mark_text(const char* text) { return text; }

// `text` with each {name} replaced by its value; a name without a value
// stays as written.
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace kestrova
