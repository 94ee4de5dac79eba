#pragma once

#include <optional>
#include <string>

#include "common/expected.hpp"

namespace kestrova {

// Where the app keeps API keys: the desktop's keyring, one key per server
// address. The platform's shell provides it; the calls may block briefly and
// are made from start-up and from command tasks, never from the window's
// thread.
class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // Whether a keyring can be asked at all.
  virtual bool available() = 0;
  // The key kept for `server_url`, or nothing when none is kept. An error
  // when the keyring cannot be asked or will not answer (locked).
  virtual Expected<std::optional<std::string>> load(const std::string& server_url) = 0;
  // Keeps `key` for `server_url`, in place of any key kept for it before.
  virtual Expected<void> save(const std::string& server_url, const std::string& key) = 0;

  // What a proxy in front of the server at `server_url` asks for (its login
  // and headers), as one text the client writes: kept like the key, as an
  // item of its own. Saving an empty text removes the item. A keyring that
  // keeps keys only has none.
  virtual Expected<std::optional<std::string>> load_proxy_access(const std::string&) {
    return std::optional<std::string>();
  }
  virtual Expected<void> save_proxy_access(const std::string&, const std::string&) {
    return Unexpected(std::string("this keyring keeps no proxy login"));
  }
};

// A keyring that is never there, for builds and tests without one.
class NoKeyStore final : public KeyStore {
 public:
  bool available() override { return false; }
  Expected<std::optional<std::string>> load(const std::string&) override {
    return Unexpected(std::string("no keyring"));
  }
  Expected<void> save(const std::string&, const std::string&) override { return Unexpected(std::string("no keyring")); }
  Expected<std::optional<std::string>> load_proxy_access(const std::string&) override {
    return Unexpected(std::string("no keyring"));
  }
  Expected<void> save_proxy_access(const std::string&, const std::string&) override {
    return Unexpected(std::string("no keyring"));
  }
};

}  // namespace kestrova
