/*
 * Both functions guard a secret held in text: one pass copies server text while swapping either
 * form of the key for an ellipsis, and the other erases a string in place.
 */
#include "client/key_redaction.hpp"

#include "client/url_encoding.hpp"

#include <openssl/crypto.h>

namespace kestrova::client {

std::string without_key(std::string_view text, std::string_view api_key) {
  const std::string in_url = query_value(api_key);
  // The length of the key standing at `i` in either form, or 0.
  const auto key_at = [&](std::size_t i) -> std::size_t {
    for (std::string_view form : {api_key, std::string_view(in_url)})
      if (!form.empty() && text.substr(i, form.size()) == form) return form.size();
    return 0;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const auto length = key_at(i)) {
      out += "\u2026";
      i += length;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i++]);
    out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
  }
  return out;
}

void wipe_text(std::string& text) {
  // Cleansing comes before clear() because clear() only resets the length, and covers the capacity
  // because remains of a longer text may lie past size().
  OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

}  // namespace kestrova::client
