#include "bridge/command_call.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace kestrova::bridge {

namespace {

constexpr const char* dropped_text = "the call was dropped without a reply";

}  // namespace

Rejection::Rejection(FailureKind failure, std::string text) : kind(failure_name(failure)), text(std::move(text)) {}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    if (sink_) reject({FailureKind::dropped, dropped_text});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (sink_) reject({FailureKind::dropped, dropped_text});
}

void ReplyHandle::resolve(std::string json_text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(json_text), {});
}

void ReplyHandle::reject(const Rejection& rejection) {
  if (auto sink = std::exchange(sink_, nullptr))
    sink(false, boost::json::serialize(boost::json::string(rejection.text)), rejection.kind);
}

}  // namespace kestrova::bridge
