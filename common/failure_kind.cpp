/*
 * Maps each FailureKind to a fixed text spelled like its enumerator. The page tells failures apart
 * by these texts, so changing one changes what the page receives. The views point at string
 * literals and stay valid for the whole run.
 */
#include "common/failure_kind.hpp"

namespace kestrova {

std::string_view failure_name(FailureKind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new kind without a name.
  switch (kind) {
    case FailureKind::bad_url:
      return "bad_url";
    case FailureKind::unknown_host:
      return "unknown_host";
    case FailureKind::unreachable:
      return "unreachable";
    case FailureKind::no_answer:
      return "no_answer";
    case FailureKind::timeout:
      return "timeout";
    case FailureKind::refused_key:
      return "refused_key";
    case FailureKind::server_error:
      return "server_error";
    case FailureKind::bad_answer:
      return "bad_answer";
    case FailureKind::too_large:
      return "too_large";
    case FailureKind::untrusted_certificate:
      return "untrusted_certificate";
    case FailureKind::certificate_changed:
      return "certificate_changed";
    case FailureKind::gateway_error:
      return "gateway_error";
    case FailureKind::proxy_login:
      return "proxy_login";
    case FailureKind::web_page:
      return "web_page";
    case FailureKind::invalid_key:
      return "invalid_key";
    case FailureKind::invalid_proxy:
      return "invalid_proxy";
    case FailureKind::keyring:
      return "keyring";
    case FailureKind::settings_file:
      return "settings_file";
    case FailureKind::not_allowed:
      return "not_allowed";
    case FailureKind::not_found:
      return "not_found";
    case FailureKind::invalid_args:
      return "invalid_args";
    case FailureKind::internal:
      return "internal";
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case FailureKind::dropped:
      break;
  }
  return "dropped";
}

}  // namespace kestrova
