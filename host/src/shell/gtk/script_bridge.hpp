#pragma once

// The page side of the bridge: the scripts every page document gets at
// document start, and the transport that carries a page call to
// dispatch_page_call() and its answer back to the page.

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

class ScriptBridge {
 public:
  // Builds the content manager with the page scripts and the message
  // handler; `options` outlive the bridge.
  explicit ScriptBridge(const ShellOptions& options);
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;
  ~ScriptBridge() = default;

  // For the web view that shows the page.
  WebKitUserContentManager* content_manager() const { return manager_.get(); }
  // Puts `script` in place of the appearance script of later documents.
  void set_appearance(const std::string& script);
  // The view whose calls are answered: its address is their origin.
  void serve(WebKitWebView* view) { view_ = view; }

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    ScriptBridge* self);

  const ShellOptions& options_;
  GObjectPtr<WebKitUserContentManager> manager_;
  GObjectPtr<WebKitUserScript, &webkit_user_script_unref> appearance_;
  WebKitWebView* view_ = nullptr;  // belongs to its window
};

}  // namespace kestrova::shell::gtk
