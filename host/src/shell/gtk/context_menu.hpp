#pragma once

// What the web view's own context menu may offer. The page's media URLs carry
// the API key, so nothing in the menu copies a URL (clipboard managers keep
// what is copied on disk), opens a window or downloads; what stays is editing
// selected text, the media controls and the page's own items.

#include <webkit2/webkit2.h>

namespace kestrova::shell::gtk {

// Whether an item with this stock action stays in the menu.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// Removes from `menu` every item whose action does not stay, submenus
// included; true when nothing is left to show.
bool filter_context_menu(WebKitContextMenu* menu);

}  // namespace kestrova::shell::gtk
