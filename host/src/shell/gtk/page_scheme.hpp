#pragma once

// The page's own URI scheme: every request is answered from the embedded
// assets by app::serve_page_request.

#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

// Registers the scheme on `context`, secure and CORS-enabled like https. It
// answers from the options' assets, under a policy that names the options'
// media server; `options` outlive the context.
void register_page_scheme(WebKitWebContext* context, const ShellOptions& options);

}  // namespace kestrova::shell::gtk
