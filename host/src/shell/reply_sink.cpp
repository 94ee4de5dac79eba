/*
 * Turns a platform's reply into a sink that worker threads can call. Copies of the sink share one
 * slot holding the reply; answering, or dropping the last copy, moves the reply into a job for the
 * main loop. There run() delivers the envelope, if one came.
 */
#include "shell/reply_sink.hpp"

#include <utility>

#include "shell/shell.hpp"

namespace kestrova::shell {

namespace {

class ReplySlot {
 public:
  ReplySlot(std::unique_ptr<MainThreadReply> reply, std::string call_id, PostToMainLoop post)
      : reply_(std::move(reply)), call_id_(std::move(call_id)), post_(std::move(post)) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot() {
    if (reply_) post_(std::make_unique<ReplyJob>(ReplyJob{std::move(reply_), std::nullopt, stage_start()}));
  }

  void answer(bool ok, std::string json, std::string_view kind) {
    // An earlier answer has already moved the reply out, so a later one is dropped.
    if (!reply_) return;
    const auto posted = stage_start();
    // Moving reply_ leaves it null, which keeps the destructor from posting a second job.
    post_(std::make_unique<ReplyJob>(
        ReplyJob{std::move(reply_), reply_envelope(call_id_, ok, std::move(json), kind), posted}));
  }

 private:
  std::unique_ptr<MainThreadReply> reply_;
  std::string call_id_;
  PostToMainLoop post_;
};

}  // namespace

void ReplyJob::run() {
  end_stage("hop", posted);
  if (envelope) {
    const auto started = stage_start();
    reply->answer(std::move(*envelope));
    end_stage("deliver", started);
  }
  reply.reset();
}

bridge::ReplyHandle::Sink reply_sink(std::unique_ptr<MainThreadReply> reply, std::string call_id, PostToMainLoop post) {
  auto slot = std::make_shared<ReplySlot>(std::move(reply), std::move(call_id), std::move(post));
  return [slot](bool ok, std::string json, std::string_view kind) { slot->answer(ok, std::move(json), kind); };
}

}  // namespace kestrova::shell
