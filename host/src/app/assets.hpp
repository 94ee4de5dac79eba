#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::app {

// One file of the page build, stored as a complete Brotli stream.
struct PageAsset {
  std::string_view key;  // "/index.html", "/assets/index-….js": leading "/", case-sensitive
  std::span<const unsigned char> data;
};

// The page build compiled into the executable. Entries are sorted by key by
// the generator, so lookup is a binary search. The set only points at static
// data, so copying or moving it is cheap and it never changes.
class AssetSet {
 public:
  explicit AssetSet(std::span<const PageAsset> assets) : assets_(assets) {}

  // The decompressed bytes of `key`, or nothing when the key is absent or its
  // stream does not decode (both mean "no such asset" to callers).
  std::optional<std::string> find_asset(std::string_view key) const;

  std::span<const PageAsset> assets() const { return assets_; }

 private:
  std::span<const PageAsset> assets_;
};

// The page build embedded at compile time (generated source).
const AssetSet& page_assets();

// Brotli-decodes a complete stream; nothing when it is damaged or truncated.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream);

}  // namespace kestrova::app
