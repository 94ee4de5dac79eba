#pragma once

#include <string_view>

namespace kestrova::app {

// The media type of a served page file: from its leading bytes when they are
// telling, otherwise from the request path's final suffix.
std::string_view content_type_for(std::string_view path, std::string_view bytes);

}  // namespace kestrova::app
