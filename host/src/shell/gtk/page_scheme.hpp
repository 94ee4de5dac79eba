#pragma once

// The page's own URI scheme: every request is answered from the embedded
// assets by app::serve_page_request.

#include <webkit2/webkit2.h>

#include "app/assets.hpp"

namespace kestrova::shell::gtk {

// Registers the scheme on `context`, secure and CORS-enabled like https;
// `assets` outlive the context.
void register_page_scheme(WebKitWebContext* context, const app::AssetSet& assets);

}  // namespace kestrova::shell::gtk
