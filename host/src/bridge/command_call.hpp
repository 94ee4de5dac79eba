#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "common/failure_kind.hpp"
#include "common/list_pieces.hpp"

namespace kestrova::bridge {

// A rejected call as it goes back to the page: the text the page shows, and
// beside it the kind, by the name the page reads ("timeout", "not_found").
struct Rejection {
  Rejection(FailureKind failure, std::string text);

  std::string_view kind;
  std::string text;
};

// The one-shot way back to the page's waiting call. Whoever holds it answers
// exactly once; a handle dropped without an answer rejects the call, so a
// task that dies never leaves the page waiting forever.
class ReplyHandle {
 public:
  // Receives (true, result JSON text, "") or (false, the error text as a
  // JSON string, its kind). It may be called on any thread; transporting the
  // answer is the shell's job.
  using Sink = std::function<void(bool ok, std::string json, std::string_view kind)>;

  ReplyHandle() = default;
  explicit ReplyHandle(Sink sink) : sink_(std::move(sink)) {}
  ReplyHandle(ReplyHandle&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  void resolve(std::string json_text);
  void reject(const Rejection& rejection);

 private:
  Sink sink_;
};

// The road of a call whose list travels in pieces (get_files only): each
// piece goes down it as it is made, then the reply's envelope, which closes
// it. The reply handle of such a call ends with close().
class PieceChannel : public ListPieces {
 public:
  // The call's last word after its pieces; called once, from any thread,
  // when no piece is being sent.
  virtual void close(std::string envelope) = 0;
};

// One page call as the shell hands it to the router.
struct CommandCall {
  std::string name;
  boost::json::value args;
  ReplyHandle reply;
  // Set for a call that asked for its list in pieces.
  std::shared_ptr<PieceChannel> pieces{};
};

}  // namespace kestrova::bridge
