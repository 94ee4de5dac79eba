/*
 * Turns connection state and failures into what the page reads. A failed probe reaches diagnosis
 * as a FetchError; it picks a translated sentence by the failure's kind and, for certificates,
 * carries along what trusting them later needs. The commands return that problem, or the
 * connection now in use, as a ConnectionOutcome, which outcome_json writes as JSON.
 * describe_connection and outcome_json share one builder, so the page meets the same connection
 * fields from both. Nothing here keeps state between calls.
 */
#include "client/connection_outcome.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "common/translation.hpp"

namespace kestrova::client {
namespace {

namespace json = boost::json;

// These words are part of what the page reads, so changing one changes the JSON. The none case
// breaks out to the final return, which also answers for a value outside the enum.
const char* key_source_name(KeySource source) {
  switch (source) {
    case KeySource::environment:
      return "environment";
    case KeySource::keyring:
      return "keyring";
    case KeySource::file:
      return "file";
    case KeySource::memory:
      return "memory";
    case KeySource::none:
      break;
  }
  return "none";
}

json::object connection_object(const Connection& connection) {
  // An address that does not parse is no error here: encrypted and loopback both come out false.
  const auto address = parse_server_url(connection.settings.base_url);
  // The proxy's access without its secrets: the page shows names, and
  // masks the values it was never given.
  const auto& proxy = connection.settings.proxy;
  json::array proxy_headers;
  for (const auto& header : proxy.headers) proxy_headers.push_back(json::object{{"name", header.name}});
  json::array trusted;
  // The page gets the fingerprint only; the PEM kept beside it stays on this side.
  for (const auto& [where, certificate] : connection.settings.trusted_certificates)
    trusted.push_back(json::object{{"address", where}, {"sha256", certificate.sha256}});
  return {
      {"server_url", connection.settings.base_url},
      {"api_key", connection.settings.api_key},
      {"server_url_from_env", connection.url_from_env},
      {"api_key_from_env", connection.key_from_env},
      {"key_store", key_source_name(connection.key_source)},
      {"keyring_available", connection.keyring_available},
      // Only a key in use is worth moving: one the keyring or the
      // environment overrides is not the user's key any more.
      {"file_key", connection.file_key && connection.key_source == KeySource::file},
      // settings.json holds a key that other users of the machine can read.
      {"file_key_readable", connection.file_key && connection.file_key_readable},
      {"encrypted", address && address->tls},
      {"loopback", address && is_loopback_host(address->host)},
      {"trusted_certificates", std::move(trusted)},
      {"proxy",
       json::object{
           {"user", proxy.user}, {"password_set", !proxy.password.empty()}, {"headers", std::move(proxy_headers)}}},
  };
}

}  // namespace

// Most kinds pass through unchanged and only gain a sentence. The certificate fields are filled
// for the two certificate kinds alone, and remember_refused depends on them.
ConnectionProblem diagnosis(const FetchError& error, const ServerAddress& address) {
  const std::string& where = address.host_and_port;
  // Offers the same three values to each sentence, which names those it needs. The text arrives
  // already translated, so a translation may place them in another order.
  const auto said = [&](const char* text) {
    return fill(text, {{"address", where}, {"host", address.host}, {"detail", error.detail}});
  };
  switch (error.kind) {
    case FailureKind::unknown_host:
      return ConnectionProblem{error.kind, said(tr("Nothing answers at {address}: the name {host} was not found"))};
    case FailureKind::unreachable:
      return ConnectionProblem{error.kind, said(tr("Nothing answers at {address} ({detail})"))};
    // The detail follows "within", so it has to read as a length of time.
    case FailureKind::timeout:
      return ConnectionProblem{FailureKind::timeout,
                               said(tr("The server at {address} did not answer within {detail}"))};
    case FailureKind::refused_key:
      return ConnectionProblem{FailureKind::refused_key, said(tr("The server refused the key: {detail}"))};
    // One sentence serves both, but each keeps its own kind in the result.
    case FailureKind::server_error:
    case FailureKind::too_large:
      return ConnectionProblem{error.kind, said(tr("The server at {address} failed: {detail}"))};
    case FailureKind::no_answer:
      return ConnectionProblem{
          error.kind,
          said(tr("Something answered at {address}, but it is not an analysis server: it gave no HTTP answer"))};
    case FailureKind::bad_answer:
      return ConnectionProblem{error.kind,
                               said(tr("Something answered at {address}, but it is not an analysis server: {detail}"))};
    case FailureKind::untrusted_certificate:
    case FailureKind::certificate_changed: {
      const bool changed = error.kind == FailureKind::certificate_changed;
      // The trust key set here is the one the refused certificate is remembered under, shown to
      // the page as "address" and looked up again by trust_certificate. All three must agree, or
      // the certificate offered could not be found when the person accepts it.
      ConnectionProblem problem{error.kind,
                                changed ? said(tr("The server's certificate changed at {address}: {detail}"))
                                        : said(tr("The certificate of {address} is not trusted: {detail}")),
                                error.certificate, trust_key(address), error.pinned_sha256};
      return problem;
    }
    case FailureKind::gateway_error:
      return ConnectionProblem{
          FailureKind::gateway_error,
          said(tr("Something in front of the server at {address} answered {detail}: the analysis server behind it "
                  "did not answer"))};
    // Whether a login was sent tells a wrong login from a missing one, which need different
    // advice.
    case FailureKind::proxy_login:
      return ConnectionProblem{
          FailureKind::proxy_login,
          error.login_sent
              ? said(tr("A proxy in front of the server at {address} refused the login given ({detail}): check the "
                        "user name and password under Advanced"))
              : said(tr("A proxy in front of the server at {address} asks for its own login ({detail}): enter it "
                        "under Advanced"))};
    case FailureKind::web_page:
      // A redirect shares its kind with other web pages, so only the opening words of the
      // request's own text tell them apart. If that text is reworded or translated, redirects fall
      // through to the web page sentence below.
      if (error.text.starts_with("Request failed: the server sent a redirect"))
        return ConnectionProblem{
            FailureKind::web_page,
            said(tr("Something at {address} sent a redirect ({detail}), often to an access proxy's login page, "
                    "where the analysis server's answer was expected"))};
      // Without a detail, the longer sentence would end in empty quotation marks.
      return ConnectionProblem{
          FailureKind::web_page,
          error.detail.empty()
              ? said(tr("The answer from {address} was a web page, not the analysis server's answer (often an access "
                        "proxy's login page)"))
              : said(tr("The answer from {address} was a web page, not the analysis server's answer (often an access "
                        "proxy's login page): \u201c{detail}\u201d"))};
    // Listed one by one instead of under a default label, so a compiler that warns about unhandled
    // enumerators can point here when a kind is added.
    case FailureKind::bad_url:
    // A form's and the bridge's own kinds: no exchange ends with them.
    case FailureKind::invalid_key:
    case FailureKind::invalid_proxy:
    case FailureKind::keyring:
    case FailureKind::settings_file:
    case FailureKind::not_allowed:
    case FailureKind::not_found:
    case FailureKind::invalid_args:
    case FailureKind::internal:
    case FailureKind::dropped:
      break;
  }
  // The request's own failure text, which callers rely on as it is.
  return ConnectionProblem{FailureKind::bad_url, error.text};
}

std::string describe_connection(const Connection& connection) { return json::serialize(connection_object(connection)); }

// Tests two layers in order: the Expected for a problem, then the optional inside it for a
// connection. A passed check_connection holds an empty optional and gives {"ok":true}; a save
// holds a connection and gives the longer form.
std::string outcome_json(const ConnectionOutcome& outcome) {
  if (!outcome) {
    const auto& problem = outcome.error();
    json::object answer{{"ok", false}, {"problem", failure_name(problem.kind)}, {"message", problem.message}};
    // Absent unless the problem carries a certificate. The address and sha256 written here are the
    // pair trust_certificate compares with what it remembered, so they go out unaltered.
    if (const auto& certificate = problem.certificate) {
      json::array names;
      for (const auto& name : certificate->names) names.emplace_back(name);
      answer["certificate"] = json::object{
          {"sha256", certificate->sha256},
          {"subject", certificate->subject},
          {"names", std::move(names)},
          {"issuer", certificate->issuer},
          {"not_before", certificate->not_before},
          {"not_after", certificate->not_after},
          {"address", problem.trust_key},
          {"previous_sha256", problem.previous_sha256},
      };
    }
    return json::serialize(answer);
  }
  if (!*outcome) return json::serialize(json::object{{"ok", true}});
  return json::serialize(json::object{{"ok", true}, {"connection", connection_object(**outcome)}});
}

}  // namespace kestrova::client
