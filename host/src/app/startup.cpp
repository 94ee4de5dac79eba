/*
 * Builds the application context on a separate thread with a fixed stack size and hands the result
 * back. A ContextJob carries the inputs in and the context or a fault text out. It needs no lock,
 * because the caller reads it only after the join.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <system_error>

namespace kestrova::app {

namespace {

constexpr std::size_t context_stack_size = std::size_t{8} * 1024 * 1024;

struct ContextJob {
  AssetSet assets;
  ContextFactory create;
  std::optional<AppContext> context;
  std::string fault;
};

void* run_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // Linux limits a thread name to 15 characters, and this one uses them all.
  pthread_setname_np(pthread_self(), context_thread_name);
  // An exception leaving a thread's start function would terminate the process, so each becomes
  // fault text.
  try {
    auto created = job->create(job->assets);
    if (created)
      job->context.emplace(std::move(created).value());
    else
      job->fault = std::move(created).error();
  } catch (const std::exception& e) {
    job->fault = e.what();
  } catch (...) {
    job->fault = "unknown exception";
  }
  return nullptr;
}

}  // namespace

Expected<AppContext> create_context_on_thread(AssetSet assets, ContextFactory create) {
  ContextJob job{assets, create, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack_size);
  pthread_t thread;
  // The thread works on this frame's job, so the function must not return before joining it.
  const int error = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (error != 0)
    return Unexpected(std::string("fatal: unable to create thread with 8MiB stack: ") +
                      std::generic_category().message(error));
  pthread_join(thread, nullptr);
  if (!job.context)
    return Unexpected(std::string("thread '") + context_thread_name + "' ended abnormally: " + job.fault +
                      "\nthe generated application context panicked during creation");
  return std::move(*job.context);
}

}  // namespace kestrova::app
