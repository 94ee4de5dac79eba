/*
 * Checks, edits and stores the login and extra headers a proxy asks for. The fault functions
 * return the first broken rule as a translated sentence, or nullopt when all hold; the check of a
 * whole access runs the single-header check on each header. An edit is merged with the access in
 * use to give a new one, leaving both inputs untouched. The stored form is JSON text, and reading
 * it back ends with the same whole-access check, so a tightened rule also turns away texts stored
 * earlier.
 */
#include "client/proxy_access.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "common/translation.hpp"

namespace kestrova::client {
namespace {

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Header names are compared without regard to case, so the reserved list, the duplicate check and
// the lookup in apply_edit all go through this.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names the request sets itself, or that would change how it is framed or
// carried: a proxy header may not stand in for one.
bool reserved_name(const std::string& name, bool with_login) {
  // Entries must be in lower case: the caller lowers the name first, so an entry with a capital
  // would never match.
  static const std::set<std::string, std::less<>> reserved = {"host",
                                                              "content-length",
                                                              "transfer-encoding",
                                                              "connection",
                                                              "user-agent",
                                                              "content-type",
                                                              "upgrade",
                                                              "expect",
                                                              "te",
                                                              "trailer",
                                                              "keep-alive",
                                                              "proxy-connection",
                                                              "cookie2",
                                                              "proxy-authorization"};
  // Without a login, a header may carry its own Authorization value; with one, the two would
  // collide.
  return reserved.contains(name) || (with_login && name == "authorization");
}

// Bytes are taken as unsigned so that UTF-8 bytes above 0x7f do not turn negative and count as
// below 0x20.
bool has_control(std::string_view text, bool tab_allowed) {
  return std::any_of(text.begin(), text.end(),
                     [tab_allowed](unsigned char c) { return (c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7f; });
}

}  // namespace

// Lengths are in bytes and the limits inclusive: a name of 100 passes, one of 101 does not. An
// empty value passes. The messages quote the name at most, never the value, which may be a secret.
std::optional<std::string> proxy_header_fault(std::string_view name, std::string_view value, bool with_login) {
  const auto named = [&](const char* text) { return fill(text, {{"name", name}}); };
  if (name.empty()) return std::string(tr("A header needs a name."));
  if (name.size() > max_proxy_name) return named(tr("The header name {name} is longer than 100 characters."));
  if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); }))
    return std::string(
        tr("A header name may hold only letters, digits and !#$%&'*+-.^_`|~, no spaces or line breaks."));
  if (reserved_name(lowered(name), with_login))
    return named(tr("The header {name} is set by the app itself and cannot be sent as a proxy header."));
  if (value.size() > max_proxy_value) return named(tr("The value of {name} is longer than 4 KB."));
  if (has_control(value, true)) return named(tr("The value of {name} holds a line break or a control character."));
  return std::nullopt;
}

std::optional<std::string> proxy_access_fault(const ProxyAccess& access) {
  if (access.headers.size() > max_proxy_headers) return std::string(tr("At most 20 proxy headers can be sent."));
  // Either half counts as a login here, so the headers are judged before the login's own rules are
  // reached.
  const bool with_login = !access.user.empty() || !access.password.empty();
  std::set<std::string, std::less<>> seen;
  for (const auto& header : access.headers) {
    if (auto fault = proxy_header_fault(header.name, header.value, with_login)) return fault;
    // insert() reports false for a name already present, so "X-Token" and "x-token" count as the
    // same header.
    if (!seen.insert(lowered(header.name)).second)
      return fill(tr("The header {name} is given twice."), {{"name", header.name}});
  }
  if (access.user.size() > max_proxy_name) return std::string(tr("The proxy user name is longer than 100 characters."));
  // Basic login joins user and password with a colon and splits at the first one, so a colon in
  // the user name would move the split; the password may hold colons.
  if (access.user.find(':') != std::string::npos || has_control(access.user, false))
    return std::string(tr("The proxy user name may not hold a colon or a control character."));
  if (access.password.size() > max_proxy_value) return std::string(tr("The proxy password is longer than 4 KB."));
  if (has_control(access.password, false)) return std::string(tr("The proxy password holds a control character."));
  // The reverse is accepted: a user name with an empty password.
  if (access.user.empty() && !access.password.empty()) return std::string(tr("A proxy password needs its user name."));
  return std::nullopt;
}

ProxyAccess apply_edit(const ProxyAccess& in_use, const ProxyAccessEdit& edit) {
  ProxyAccess next;
  next.user = edit.user;
  // Clearing the user name without giving a password drops the old password too; keeping it would
  // make an access that proxy_access_fault refuses.
  next.password = edit.password.value_or(edit.user.empty() ? std::string() : in_use.password);
  for (const auto& header : edit.headers) {
    // A value that is present but empty replaces the old one; only nullopt means keep.
    if (header.value) {
      next.headers.push_back({header.name, *header.value});
      continue;
    }
    const auto name = lowered(header.name);
    // The kept value goes out under the name as the edit spells it, so a change of case alone does
    // not lose the secret.
    const auto kept = std::find_if(in_use.headers.begin(), in_use.headers.end(),
                                   [&](const ProxyHeader& old) { return lowered(old.name) == name; });
    // A value to keep that is not there keeps no header.
    if (kept != in_use.headers.end()) next.headers.push_back({header.name, kept->value});
  }
  return next;
}

std::string proxy_access_secret(const ProxyAccess& access) {
  boost::json::array headers;
  // Each header becomes a two-element array, as in [["X-Id","1"]], which keeps the order and the
  // spelling of names. read_proxy_access_secret expects exactly this shape, so the two must change
  // together.
  for (const auto& header : access.headers) headers.push_back(boost::json::array{header.name, header.value});
  return boost::json::serialize(
      boost::json::object{{"user", access.user}, {"password", access.password}, {"headers", std::move(headers)}});
}

std::optional<ProxyAccess> read_proxy_access_secret(std::string_view secret) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(secret, ec);
  const auto* object = value.if_object();
  if (ec || !object) return std::nullopt;
  const auto text = [&](std::string_view name) -> std::optional<std::string> {
    const auto* found = object->if_contains(name);
    if (!found || !found->is_string()) return std::nullopt;
    return std::string(found->get_string());
  };
  ProxyAccess access;
  auto user = text("user");
  auto password = text("password");
  const auto* headers = object->if_contains("headers");
  // All three members must be there with the right kind, even when empty: an access with no
  // headers is stored with an empty array.
  if (!user || !password || !headers || !headers->is_array()) return std::nullopt;
  access.user = std::move(*user);
  access.password = std::move(*password);
  for (const auto& item : headers->get_array()) {
    const auto* pair = item.if_array();
    // One malformed pair rejects the whole text, rather than yielding an access that lacks a
    // header.
    if (!pair || pair->size() != 2 || !pair->at(0).is_string() || !pair->at(1).is_string()) return std::nullopt;
    access.headers.push_back({std::string(pair->at(0).get_string()), std::string(pair->at(1).get_string())});
  }
  // What the keyring gives back is checked as what a form gives.
  if (proxy_access_fault(access)) return std::nullopt;
  return access;
}

}  // namespace kestrova::client
