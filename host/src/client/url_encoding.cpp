#include "client/url_encoding.hpp"

namespace kestrova::client {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Characters that may stand in a path segment besides the unreserved ones.
bool segment_safe(unsigned char c) {
  return std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

void percent_encode(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 15]);
}

}  // namespace

std::string query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (unreserved(c))
      out.push_back(static_cast<char>(c));
    else
      percent_encode(out, c);
  }
  return out;
}

std::string path_segment(std::string_view text) {
  // "." and ".." would be folded away by any URL normaliser on the way.
  bool dots_only = (text == "." || text == "..");
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((unreserved(c) || segment_safe(c)) && !(dots_only && c == '.')) {
      out.push_back(static_cast<char>(c));
    } else {
      percent_encode(out, c);
    }
  }
  return out;
}

}  // namespace kestrova::client
