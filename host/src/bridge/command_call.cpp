/*
 * Turns failures into the kind names the page reads and delivers a call's single answer. A
 * Rejection pairs such a name with its text, and a ReplyHandle passes either a result or a
 * Rejection to its sink. A set sink also marks the call as unanswered: answering empties it, while
 * assignment and destruction reject the call if it is still set.
 */
#include "bridge/command_call.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace kestrova::bridge {

namespace {

// The names of the kinds as the page reads them.
std::string_view kind_name(CallFailure failure) {
  switch (failure) {
    case CallFailure::not_allowed:
      return "not_allowed";
    case CallFailure::not_found:
      return "not_found";
    case CallFailure::invalid_args:
      return "invalid_args";
    case CallFailure::internal:
      return "internal";
    case CallFailure::dropped:
      break;
  }
  return "dropped";
}

std::string_view kind_name(client::FailureKind failure) {
  using client::FailureKind;
  switch (failure) {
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
    case FailureKind::untrusted_certificate:
      return "untrusted_certificate";
    case FailureKind::certificate_changed:
      return "certificate_changed";
    case FailureKind::too_large:
      return "too_large";
    case FailureKind::gateway_error:
      return "gateway_error";
    case FailureKind::proxy_login:
      return "proxy_login";
    case FailureKind::web_page:
      return "web_page";
    case FailureKind::bad_answer:
      break;
  }
  return "bad_answer";
}

constexpr const char* dropped_text = "the call was dropped without a reply";

}  // namespace

// The kind is a view of a string literal, so it stays valid after the Rejection is gone.
Rejection::Rejection(CallFailure failure, std::string text) : kind(kind_name(failure)), text(std::move(text)) {}

Rejection::Rejection(client::FailureKind failure, std::string text) : kind(kind_name(failure)), text(std::move(text)) {}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The call this handle still owes is answered before its sink is replaced; otherwise it would
    // get no reply.
    if (sink_) reject({CallFailure::dropped, dropped_text});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (sink_) reject({CallFailure::dropped, dropped_text});
}

void ReplyHandle::resolve(std::string json_text) {
  // Emptying the sink before calling it makes a second answer, or the destructor, do nothing. The
  // text goes out unchanged, so it must already be JSON.
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(json_text), {});
}

void ReplyHandle::reject(const Rejection& rejection) {
  // Serializing adds quotes and escapes: bad "id" goes out as "bad \"id\"", while the kind goes
  // bare.
  if (auto sink = std::exchange(sink_, nullptr))
    sink(false, boost::json::serialize(boost::json::string(rejection.text)), rejection.kind);
}

}  // namespace kestrova::bridge
