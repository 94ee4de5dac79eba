#pragma once

// Percent-encoding of the parts the client puts into a server URL. How the
// key travels is set out in docs/architecture.md, "The key in URLs".

#include <string>
#include <string_view>

namespace kestrova::client {

// Text percent-encoded as one query value: every byte but the unreserved
// A-Z a-z 0-9 - . _ ~ becomes %XX, so a value can neither end itself nor add
// a parameter, and no URL parser on the way has anything left to rewrite.
std::string query_value(std::string_view text);

// Text percent-encoded so that it stands as exactly one path segment: it can
// neither add a segment, start the query or fragment, nor be a dot segment.
std::string path_segment(std::string_view text);

}  // namespace kestrova::client
