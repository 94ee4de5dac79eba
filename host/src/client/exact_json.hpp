#pragma once

#include <cstddef>
#include <string_view>

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

namespace kestrova::client {

// Parses one whole JSON document like boost::json::parse, except that every
// floating-point number is converted from its text exactly (to the nearest
// double). The JSON library's own conversion is off by one unit in the last
// place for many 17-digit values, which would change scores and times on
// their way to the page. `used` is how far parsing got, for error positions.
boost::json::value parse_exact(std::string_view text, std::size_t max_depth, std::size_t& used,
                               boost::system::error_code& ec);

}  // namespace kestrova::client
