/*
 * Assembles the constant configuration into one AppContext and parses the strict version string
 * that goes into it. create_context fills a HostConfig, then parses the development server address
 * and the version, returning an error text at the first that fails. The package details, icon
 * pixels and empty permission table come after both checks, so a caller gets a whole context or
 * none.
 */
#include "app/context.hpp"

#include <charconv>

#include <boost/url/parse.hpp>

#include "common/translation.hpp"

namespace kestrova::app {

namespace {

constexpr std::string_view dev_server_address = "http://localhost:5173/";

// "0" passes but "01" does not. from_chars stops at the first non-digit, so the end check is what
// refuses "1x", and by then out has already been written.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion version;
  // The build part is cut off first because it may hold a dash itself: "1.2.3+a-b" has no
  // pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (version.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (version.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    if (!parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
    text = last ? std::string_view{} : text.substr(dot + 1);
  }
  return version;
}

Expected<AppContext> create_context(AssetSet assets) {
  HostConfig config;
  config.windows.emplace_back();

  const auto dev_url = boost::urls::parse_uri(dev_server_address);
  if (!dev_url) return Unexpected(std::string("development server address does not parse"));
  config.dev_url = std::string(dev_url->buffer());
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

  const auto version = SemanticVersion::parse(config.version);
  if (!version) return Unexpected(std::string("version string does not parse"));
  PackageDetails package{config.product_name, *version, "Kestrova",
                         mark_text("Kestrova Studio - Video Analysis Platform"), "kestrova-studio"};

  // The first packaging icon: 32 by 32, every pixel opaque #4F46E5.
  Icon icon{32, 32, {}};
  constexpr std::size_t pixels = std::size_t{32} * 32;
  icon.rgba.reserve(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) icon.rgba.insert(icon.rgba.end(), {0x4F, 0x46, 0xE5, 0xFF});

  // The package already holds its own copy of the product name, so config can be moved from.
  return AppContext{std::move(config),
                    assets,
                    std::move(icon),
                    std::nullopt,
                    std::move(package),
                    BridgeMode::direct,
                    PermissionAuthority(PermissionTable{}, permission_catalogue())};
}

}  // namespace kestrova::app
