#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/string.hpp>

#include "shell/reply_sink.hpp"

namespace {

using namespace kestrova;

// A stand-in for the main loop: posted jobs run on the thread that calls
// run_until(), the test's own. A poster waits until its job has run, so the
// worker that answered still holds its copy of the sink after the reply has
// been delivered: the moment at which a reference kept by the sink would be
// dropped on the worker.
class MainLoop {
 public:
  void post(std::unique_ptr<shell::ReplyJob> job) {
    std::unique_lock lock(mutex_);
    const auto ticket = ++posted_;
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    if (std::this_thread::get_id() == main_) return;
    changed_.wait(lock, [&] { return ran_ >= ticket; });
  }

  // Runs jobs until `done` holds, or gives up after ten seconds.
  template <class Done>
  bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    while (!done()) {
      if (!changed_.wait_until(lock, deadline, [&] { return !jobs_.empty() || done(); })) return false;
      while (!jobs_.empty()) {
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
        ++ran_;
        changed_.notify_all();
      }
    }
    return true;
  }

  shell::PostToMainLoop poster() {
    return [this](std::unique_ptr<shell::ReplyJob> job) { post(std::move(job)); };
  }

  const std::thread::id main_ = std::this_thread::get_id();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<shell::ReplyJob>> jobs_;
  std::uint64_t posted_ = 0;
  std::uint64_t ran_ = 0;
};

// What happened to each platform reply, and on which thread.
struct Journal {
  std::mutex mutex;
  std::map<int, std::vector<std::string>> answers;
  std::map<int, std::thread::id> released_on;
  std::vector<std::thread::id> answered_on;

  std::size_t released() {
    std::lock_guard lock(mutex);
    return released_on.size();
  }
};

class RecordingReply final : public shell::MainThreadReply {
 public:
  RecordingReply(Journal& journal, int id) : journal_(journal), id_(id) {}
  RecordingReply(const RecordingReply&) = delete;
  RecordingReply& operator=(const RecordingReply&) = delete;
  ~RecordingReply() override {
    std::lock_guard lock(journal_.mutex);
    journal_.released_on[id_] = std::this_thread::get_id();
  }
  void answer(std::string envelope) override {
    std::lock_guard lock(journal_.mutex);
    journal_.answers[id_].push_back(std::move(envelope));
    journal_.answered_on.push_back(std::this_thread::get_id());
  }

 private:
  Journal& journal_;
  int id_;
};

bridge::ReplyHandle handle_for(Journal& journal, MainLoop& loop, int id) {
  return bridge::ReplyHandle(
      shell::reply_sink(std::make_unique<RecordingReply>(journal, id), std::to_string(id), loop.poster()));
}

// Many calls answered on the pool, each in one of the ways a command task
// ends: every platform reply is answered once and released, both on the
// main thread, whichever thread answered and whenever it let go of the sink.
TEST(ReplyRelease, AnswersOnThePoolAreReleasedOnTheMainThread) {
  MainLoop loop;
  Journal journal;
  constexpr int calls = 300;
  {
    boost::asio::thread_pool pool(4);
    for (int id = 0; id < calls; ++id) {
      boost::asio::post(pool, [handle = std::make_shared<bridge::ReplyHandle>(handle_for(journal, loop, id)), id] {
        switch (id % 3) {
          case 0:
            handle->resolve("[" + std::to_string(id) + "]");
            break;
          case 1:
            handle->reject({FailureKind::unreachable, "Request failed: no"});
            break;
          default:
            break;  // dropped without an answer when the job ends
        }
      });
    }
    ASSERT_TRUE(loop.run_until([&] { return journal.released() == calls; }));
    pool.join();
  }

  std::lock_guard lock(journal.mutex);
  for (const auto& [id, thread] : journal.released_on) EXPECT_EQ(thread, loop.main_) << "reply " << id;
  for (const auto& thread : journal.answered_on) EXPECT_EQ(thread, loop.main_);
  ASSERT_EQ(journal.answers.size(), static_cast<std::size_t>(calls));
  for (const auto& [id, envelopes] : journal.answers) {
    ASSERT_EQ(envelopes.size(), 1u) << id;
    const auto head = R"({"id":)" + std::to_string(id);
    const char* expected[] = {R"(,"ok":true,"value":[)",
                              R"(,"ok":false,"error":"Request failed: no","kind":"unreachable"})",
                              R"(,"ok":false,"error":"the call was dropped without a reply","kind":"dropped"})"};
    EXPECT_EQ(envelopes[0].rfind(head + expected[id % 3], 0), 0u) << envelopes[0];
  }
}

// A sink that is never called, which no ReplyHandle allows but a backend
// could do, still releases the reply on the main thread, with no answer; the
// page side turns a reply without an answer into a rejection.
TEST(ReplyRelease, ASinkDroppedUnusedReleasesWithoutAnswer) {
  MainLoop loop;
  Journal journal;
  std::thread worker([sink = shell::reply_sink(std::make_unique<RecordingReply>(journal, 7), "7", loop.poster())] {});
  ASSERT_TRUE(loop.run_until([&] { return journal.released() == 1; }));
  worker.join();
  std::lock_guard lock(journal.mutex);
  EXPECT_EQ(journal.released_on[7], loop.main_);
  EXPECT_TRUE(journal.answers.empty());
}

}  // namespace
