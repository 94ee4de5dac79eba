#pragma once

// How a backend carries a command's answer from whichever thread gives it
// back to the page. The platform's reply object may only be used and
// released on the main thread, while answers come from the worker pool: the
// reply therefore only ever travels inside a job posted to the main loop, and
// no other thread holds it when it is used or let go.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/command_call.hpp"
#include "common/stage_log.hpp"

namespace kestrova::shell {

// A platform's reply to one page call: made, answered and destroyed on the
// main thread only.
class MainThreadReply {
 public:
  virtual ~MainThreadReply() = default;
  virtual void answer(std::string envelope) = 0;
};

// One hand-over to the main loop: the reply and, unless the call ended with
// no answer at all, the envelope to answer with.
struct ReplyJob {
  std::unique_ptr<MainThreadReply> reply;
  std::optional<std::string> envelope;
  StageClock::time_point posted;

  // On the main thread: answers when there is an envelope, then releases
  // the reply.
  void run();
};

// Queues a job on the main loop; never runs it on the calling thread. The
// loop owns the job from then on and destroys it on the main thread.
using PostToMainLoop = std::function<void(std::unique_ptr<ReplyJob>)>;

// The sink for the ReplyHandle of one page call. `call_id` is the page's
// identity of the call as JSON text; it goes back in the envelope. Whoever
// answers, on any thread, and whoever drops the last copy of the sink, only
// posts the reply onwards; a sink dropped without an answer posts the reply
// with none, so it is still released on the main thread.
bridge::ReplyHandle::Sink reply_sink(std::unique_ptr<MainThreadReply> reply, std::string call_id, PostToMainLoop post);

}  // namespace kestrova::shell
