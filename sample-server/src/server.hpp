#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "api.hpp"
#include "common/expected.hpp"

namespace kestrova::sample {

// Listens on 127.0.0.1:port (0 picks a free port) and serves every connection
// with `api`, keep-alive included, on the given context; over TLS when `tls`
// is given (it must outlive the server). Yields the port actually bound, or
// why it cannot listen there.
Expected<unsigned short> start_server(boost::asio::io_context& io, const Api& api, unsigned short port,
                                      boost::asio::ssl::context* tls = nullptr);

// A server context from a PEM certificate (chain) file and its PEM key file,
// or why not.
Expected<boost::asio::ssl::context> tls_server_context(const std::string& certificate_file,
                                                       const std::string& key_file);

}  // namespace kestrova::sample
