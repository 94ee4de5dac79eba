#pragma once

// The sample server's HTTP interface: every /api/v1 request is checked for
// the key, then answered from the catalogue by the route its method and path
// name.

#include <string>

#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>

#include "catalogue.hpp"

namespace kestrova::sample {

class Api {
 public:
  Api(Catalogue catalogue, std::string api_key);

  boost::beast::http::message_generator handle(
      boost::beast::http::request<boost::beast::http::string_body>&& request) const;

 private:
  Catalogue catalogue_;
  std::string api_key_;
};

}  // namespace kestrova::sample
