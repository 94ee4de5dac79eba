// API keys in the desktop's keyring through the Secret Service (GNOME
// Keyring, KDE Wallet and others), one item per server address.

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "common/translation.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell {
namespace {

using gtk::GObjectPtr;

// Items kept one per server, under the attribute "server". The schema's name
// is what keyring managers show as the item's kind.
constexpr SecretSchema per_server_schema(const char* name) {
  return {name,
          SECRET_SCHEMA_NONE,
          {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
          0,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}

// The API key for one server.
const SecretSchema* api_key_schema() {
  static const SecretSchema schema = per_server_schema("com.kestrova.studio.ApiKey");
  return &schema;
}

// The proxy's login and headers for one server, as one item of their own.
const SecretSchema* proxy_access_schema() {
  static const SecretSchema schema = per_server_schema("com.kestrova.studio.ProxyAccess");
  return &schema;
}

using Attributes = GObjectPtr<GHashTable, &g_hash_table_unref>;

Attributes attributes_for(const std::string& server_url) {
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
  // The table only points at the text, which outlives it in the caller.
  g_hash_table_insert(attributes.get(), const_cast<char*>("server"), const_cast<char*>(server_url.c_str()));
  return attributes;
}

std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  // Without a session bus there is no Secret Service to ask.
  bool available() override { return gtk::session_bus_reachable(); }

  Expected<std::optional<std::string>> load(const std::string& server_url) override {
    return lookup(api_key_schema(), server_url);
  }

  Expected<void> save(const std::string& server_url, const std::string& key) override {
    GError* error = nullptr;
    const auto attributes = attributes_for(server_url);
    // The item's name in keyring managers.
    const std::string label = fill(tr("Kestrova Studio API key for {server}"), {{"server", server_url}});
    if (!secret_password_storev_sync(api_key_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     key.c_str(), nullptr, &error))
      return Unexpected(take_message(error));
    return {};
  }

  Expected<std::optional<std::string>> load_proxy_access(const std::string& server_url) override {
    return lookup(proxy_access_schema(), server_url);
  }

  Expected<void> save_proxy_access(const std::string& server_url, const std::string& secret) override {
    GError* error = nullptr;
    const auto attributes = attributes_for(server_url);
    if (secret.empty()) {
      secret_password_clearv_sync(proxy_access_schema(), attributes.get(), nullptr, &error);
      if (error) return Unexpected(take_message(error));
      return {};
    }
    const std::string label = fill(tr("Kestrova Studio proxy login for {server}"), {{"server", server_url}});
    if (!secret_password_storev_sync(proxy_access_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     secret.c_str(), nullptr, &error))
      return Unexpected(take_message(error));
    return {};
  }

 private:
  static Expected<std::optional<std::string>> lookup(const SecretSchema* schema, const std::string& server_url) {
    GError* error = nullptr;
    const auto attributes = attributes_for(server_url);
    gchar* key = secret_password_lookupv_sync(schema, attributes.get(), nullptr, &error);
    if (error) return Unexpected(take_message(error));
    if (!key) return std::optional<std::string>();
    std::string out(key);
    secret_password_free(key);
    return std::optional<std::string>(std::move(out));
  }
};

}  // namespace

std::shared_ptr<KeyStore> system_key_store() { return std::make_shared<SecretServiceKeyStore>(); }

}  // namespace kestrova::shell
