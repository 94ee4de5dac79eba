#pragma once

// Keeping the API key out of the texts the page shows. A server may echo the
// key back in its status phrase or message, as it is or as the URL carried
// it; neither form may reach an error text.

#include <string>
#include <string_view>

namespace kestrova::client {

// Server text made fit for a one-line error: `api_key` replaced by "\u2026"
// wherever it appears, as it is or percent-encoded as a query value, and
// control characters turned into spaces.
std::string without_key(std::string_view text, std::string_view api_key);

}  // namespace kestrova::client
