#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/json/value.hpp>

namespace kestrova::bridge {

// The one-shot way back to the page's waiting call. Whoever holds it answers
// exactly once; a handle dropped without an answer rejects the call, so a
// task that dies never leaves the page waiting forever.
class ReplyHandle {
 public:
  // Receives (true, result JSON text) or (false, error as JSON text). It may
  // be called on any thread; transporting the answer is the shell's job.
  using Sink = std::function<void(bool ok, std::string json)>;

  ReplyHandle() = default;
  explicit ReplyHandle(Sink sink) : sink_(std::move(sink)) {}
  ReplyHandle(ReplyHandle&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  void resolve(std::string json_text);
  void reject(const boost::json::value& error);

 private:
  Sink sink_;
};

// One page call as the shell hands it to the router.
struct CommandCall {
  std::string name;
  boost::json::value args;
  ReplyHandle reply;
};

}  // namespace kestrova::bridge
