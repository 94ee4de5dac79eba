#include "runtime/runtime.hpp"

#include <thread>

namespace kestrova::runtime {

boost::asio::thread_pool& pool() {
  // Leaked on purpose: the process ends from inside the event loop, and a
  // task still waiting on the network must not hold it open by being joined.
  static auto* instance = new boost::asio::thread_pool(std::max(1u, std::thread::hardware_concurrency()));
  return *instance;
}

}  // namespace kestrova::runtime
