#pragma once

// The web view's side of a proxy in front of the server: the login and
// headers the page's own loads (thumbnails, video) carry to the server's
// origin and to no other. Headers are added in the web process by the web
// extension (web_extension.cpp), which the web context loads and tells of
// every change; a login challenge from the server's origin is answered in
// the view.

#include <webkit2/webkit2.h>

#include <string>

#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

// The name of the message that carries the access to the web extension.
inline constexpr const char* access_message = "kestrova-server-access";

// The folder of the web extension: lib/kestrova-studio/web-extensions beside
// the program's bin/.
std::string web_extension_folder();

// Loads the web extension into every web process of `context` with the
// access in use, and tells it of each later change.
void serve_server_access(WebKitWebContext* context, const ServerAccessSource& source);

// Answers `request` with the login in use when it comes from the server's
// origin and is not a retry; refuses every other challenge, so that no page
// can ask the person for a password in the app's name.
gboolean answer_challenge(WebKitAuthenticationRequest* request, const ServerAccessSource& source);

}  // namespace kestrova::shell::gtk
