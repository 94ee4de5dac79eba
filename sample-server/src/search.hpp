#pragma once

// The smart search of the sample server: segments ranked by the words they
// share with the query.

#include <cstddef>
#include <string_view>
#include <vector>

#include "catalogue.hpp"

namespace kestrova::sample {

// Ranks the catalogue's segments against a query: the share of the query's
// words that appear in a segment's summary, best first, catalogue order among
// equals, segments sharing no word left out.
struct Hit {
  const Segment* segment;
  double similarity;
};
std::vector<Hit> rank_segments(const Catalogue& catalogue, std::string_view query, std::size_t limit);

}  // namespace kestrova::sample
