/*
 * Empties the sink before calling it, so a second resolve or reject on the same handle does
 * nothing.
 */
#include "bridge/command_call.hpp"

#include <boost/json/serialize.hpp>

namespace kestrova::bridge {

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The call held so far must be answered before its sink is overwritten, or its page would keep
    // waiting.
    if (sink_) reject("the call was dropped without a reply");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (sink_) reject("the call was dropped without a reply");
}

void ReplyHandle::resolve(std::string json_text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(true, std::move(json_text));
}

void ReplyHandle::reject(const boost::json::value& error) {
  if (auto sink = std::exchange(sink_, nullptr)) sink(false, boost::json::serialize(error));
}

}  // namespace kestrova::bridge
