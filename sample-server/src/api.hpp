#pragma once

// The sample server's HTTP interface: every /api/v1 request is checked for
// the key, then answered from the catalogue.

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

// Ranks the catalogue's segments against a query: the share of the query's
// words that appear in a segment's summary, best first, catalogue order among
// equals, segments sharing no word left out.
struct Hit {
  const Segment* segment;
  double similarity;
};
std::vector<Hit> rank_segments(const Catalogue& catalogue, std::string_view query, std::size_t limit);

}  // namespace kestrova::sample
