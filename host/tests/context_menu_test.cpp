/*
 * Checks the two steps that decide what the web view's right-click menu may show. The first is a
 * yes-or-no rule for a single stock action, driven here by a table. The second applies such a rule
 * to a whole menu: it removes items in place and returns true when none are left, so a caller can
 * tell that there is no menu to show.
 */
#include <gtest/gtest.h>

#include "shell/gtk/context_menu.hpp"

namespace kestrova::shell::gtk {
namespace {

// Nothing that copies a URL (it carries the key), opens a window or writes a
// file stays; editing text and the video's own controls do.
TEST(ContextMenu, KeepsNoItemThatCopiesAUrlOpensOrDownloads) {
  const struct {
    WebKitContextMenuAction action;
    bool kept;
  } cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, false},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, true},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, true},
      {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, true},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, true},
  };
  // The action is printed as its enum number when a row fails, so look the number up in WebKit's
  // header.
  for (const auto& c : cases) EXPECT_EQ(keeps_context_menu_action(c.action), c.kept) << c.action;
}

// Four items go in, and the URL copy and the download must go. The separator has no command but
// still counts as an item, so two remain.
TEST(ContextMenu, FilteringLeavesOnlyWhatIsKept) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD));
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK));
  EXPECT_FALSE(filter_context_menu(menu));
  EXPECT_EQ(webkit_context_menu_get_n_items(menu), 2U);  // Copy and the separator
  // Two items could remain by chance with the wrong ones removed, so the first is also checked to
  // be Copy.
  EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_first(menu)),
            WEBKIT_CONTEXT_MENU_ACTION_COPY);

  // A menu whose single item is removed must report true, while the menu above, with items left,
  // reported false.
  WebKitContextMenu* only_urls = webkit_context_menu_new();
  webkit_context_menu_append(only_urls, webkit_context_menu_item_new_from_stock_action(
                                            WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD));
  EXPECT_TRUE(filter_context_menu(only_urls)) << "nothing left: no menu";
  // Only the menus are released here: appending took over the floating reference of each new item.
  g_object_unref(menu);
  g_object_unref(only_urls);
}

}  // namespace
}  // namespace kestrova::shell::gtk
