// Kestrova Studio: start-up. Settings, then the shell's builder with its
// facility and the command router, then the compiled-in context made on a
// short-lived thread, then the window and its event loop.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/context.hpp"
#include "app/log.hpp"
#include "bridge/router.hpp"
#include "client/settings.hpp"
#include "shell/shell.hpp"

namespace {

using namespace kestrova;

constexpr int fatal_status = 101;
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << "kestrova-studio: fatal: " << message << std::endl;
  std::_Exit(fatal_status);
}

struct ContextJob {
  app::AssetSet assets;
  std::optional<app::AppContext> context;
  std::string fault;
};

void* make_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "gen-app-context");
  try {
    job->context.emplace(app::create_context(job->assets));
  } catch (const std::exception& e) {
    job->fault = e.what();
  } catch (...) {
    job->fault = "unknown exception";
  }
  return nullptr;
}

// Runs create_context on its own 8 MiB thread and waits for it.
app::AppContext create_context_on_thread(app::AssetSet assets) {
  ContextJob job{std::move(assets), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack_size);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, &make_context, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::cerr << "thread 'gen-app-context' ended abnormally: " << job.fault << '\n'
              << "the generated application context panicked during creation" << std::endl;
    std::_Exit(fatal_status);
  }
  return std::move(*job.context);
}

// The page reads the server settings from this frozen global before it
// builds its first media URL.
std::string settings_script(const client::ServerSettings& settings) {
  boost::json::value values = {{"base_url", settings.base_url}, {"api_key", settings.api_key}};
  return "Object.defineProperty(globalThis, '__KESTROVA_SERVER__', { value: Object.freeze(" +
         boost::json::serialize(values) + ") });";
}

void install_log_output() {
  const char* level = std::getenv("KESTROVA_LOG");
  if (!level || !*level) return;
  const bool debug = std::string_view(level) == "debug";
  app::set_log_sink([debug](app::LogLevel l, std::string_view message) {
    if (l == app::LogLevel::error || debug)
      std::cerr << (l == app::LogLevel::error ? "[error] " : "[debug] ") << message << '\n';
  });
}

}  // namespace

int main(int, char**) {
  auto loaded = client::load_server_settings();
  if (const auto* error = std::get_if<std::string>(&loaded)) {
    std::cerr << "kestrova-studio: " << *error << std::endl;
    return fatal_status;
  }
  const auto settings = std::get<client::ServerSettings>(std::move(loaded));
  client::install_server_settings(settings);
  install_log_output();

  auto builder = shell::Builder::with_defaults();
  builder.plugin(shell::shell_facility());
  builder.invoke_handler(&bridge::route_command);
  builder.init_script(settings_script(settings));

  auto context = create_context_on_thread(app::page_assets());
  if (const auto failure = std::move(builder).run(std::move(context)))
    fatal("running the application failed: " + *failure);

  // The window is gone. Commands still waiting on the network are abandoned:
  // leave without joining the worker pool.
  std::fflush(nullptr);
  std::_Exit(0);
}
