#pragma once

#include <boost/asio/thread_pool.hpp>

namespace kestrova::runtime {

// The process-wide worker pool that runs command tasks: one worker per
// processor core, created the first time anything asks for it. Tasks must
// never block a worker on I/O; they await it on the pool's executor instead.
boost::asio::thread_pool& pool();

}  // namespace kestrova::runtime
