#pragma once

#include <boost/asio/io_context.hpp>

#include "api.hpp"

namespace kestrova::sample {

// Listens on 127.0.0.1:port (0 picks a free port) and serves every connection
// with `api`, keep-alive included, on the given context. Returns the port
// actually bound; throws if it cannot bind.
unsigned short start_server(boost::asio::io_context& io, const Api& api, unsigned short port);

}  // namespace kestrova::sample
