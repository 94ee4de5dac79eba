#include "shell/gtk/context_menu.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kestrova::shell::gtk {
namespace {

// An allow list: an action WebKit adds in a later version stays out until
// someone has looked at it.
constexpr std::array kept_actions = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,   // selected text
    WEBKIT_CONTEXT_MENU_ACTION_CUT,    // in the form's fields
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,  //
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,      //
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,  //
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,   // the video's own controls
    WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE,  //
    WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,   //
    WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
    WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
    WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,  // only where the inspector is on (debug builds)
    WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,           // the page's own items
};

}  // namespace

bool keeps_context_menu_action(WebKitContextMenuAction action) {
  return std::find(kept_actions.begin(), kept_actions.end(), action) != kept_actions.end();
}

bool filter_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      if (filter_context_menu(submenu)) dropped.push_back(item);
      continue;
    }
    if (!keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item))) dropped.push_back(item);
  }
  for (auto* item : dropped) webkit_context_menu_remove(menu, item);
  // Separators alone say nothing.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
    if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(node->data))) return false;
  return true;
}

}  // namespace kestrova::shell::gtk
