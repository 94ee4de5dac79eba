#pragma once

// Keeping the API key out of the texts the page shows, and out of memory
// once it is let go. A server may echo the key back in its status phrase or
// message, as it is or as the URL carried it; neither form may reach an
// error text.

#include <string>
#include <string_view>

namespace kestrova::client {

// Server text made fit for a one-line error: `api_key` replaced by "\u2026"
// wherever it appears, as it is or percent-encoded as a query value, and
// control characters turned into spaces.
std::string without_key(std::string_view text, std::string_view api_key);

// Overwrites the text's characters with zeros, through to its capacity, in
// a way the compiler keeps, and leaves it empty: for keys before their memory
// is let go.
void wipe_text(std::string& text);

}  // namespace kestrova::client
