#pragma once

// settings.json: a JSON object with the optional string members "server_url"
// (alias "base_url") and "api_key", and "trusted_certificates", an object
// of {"sha256": …, "pem": …} by "host:port", and "theme", the look the person
// chose; other members belong to whoever wrote them and are kept.

#include <optional>
#include <string>
#include <string_view>

#include "client/settings.hpp"
#include "common/expected.hpp"

namespace kestrova::client {

struct SettingsFileValues {
  std::optional<std::string> server_url;
  std::string url_member = "server_url";  // the member it came from, for messages
  std::optional<std::string> api_key;
  TrustedCertificates trusted_certificates;
  bool readable_by_others = false;  // the group or others may read the file
  // "theme" as it stands; a member that is not a text is none, never a fault:
  // the look falls back to its default rather than the app refusing to start.
  std::optional<std::string> theme{};
};

// The file's values; none when there is no file. Errors name the file and
// the fault, never a value, since one of them is the key. The folder that
// holds the file is refused when it is a symbolic link, belongs to another
// user, or its group or others may write to it: whoever could change it
// could point the app, and its key, at a server of their own.
Expected<SettingsFileValues> read_settings_file(const std::string& path);

struct SettingsFileChange {
  std::optional<std::string> server_url;  // set "server_url" (and drop "base_url")
  bool remove_api_key = false;
  // Trust a certificate for an address ("host:port"), in place of any other.
  std::optional<std::pair<std::string, TrustedCertificate>> trust{};
  std::optional<std::string> forget{};  // an address whose trusted certificate goes
};

// Applies `change` to the file, creating it and its folder when missing. The
// new text goes to a temporary file in the same folder, mode 0600, is synced
// and then renamed over the old one: a reader sees the old file or the new,
// never a mix, and a failure leaves the old file as it was. Changes made at
// the same time, on any threads, are applied one after another, so none is
// lost. The error says what failed.
Expected<void> update_settings_file(const std::string& path, const SettingsFileChange& change);

// Sets "theme" the same way, keeping everything else.
Expected<void> update_settings_theme(const std::string& path, std::string_view theme);

}  // namespace kestrova::client
