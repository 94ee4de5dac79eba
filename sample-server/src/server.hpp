#pragma once

#include <boost/asio/io_context.hpp>

#include "api.hpp"
#include "common/expected.hpp"

namespace kestrova::sample {

// Listens on 127.0.0.1:port (0 picks a free port) and serves every connection
// with `api`, keep-alive included, on the given context. Yields the port
// actually bound, or why it cannot listen there.
Expected<unsigned short> start_server(boost::asio::io_context& io, const Api& api, unsigned short port);

}  // namespace kestrova::sample
