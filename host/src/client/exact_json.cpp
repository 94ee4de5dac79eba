#include "client/exact_json.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/value_stack.hpp>

namespace kestrova::client {

namespace {

namespace json = boost::json;
using boost::system::error_code;

// Builds the value on a value_stack, as boost::json::parser does, but takes
// doubles from their source text. With an item sink, the items of the list
// under the top-level `member` are built one at a time on a stack of their
// own and handed over as each is complete.
struct ExactBuilder {
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  json::value_stack stack;
  std::string number;  // the parts of a number split across input buffers

  // Streaming the list: off without a sink.
  ItemSink* sink = nullptr;
  std::string_view member;
  json::value_stack item;
  std::size_t depth = 0;      // containers open around the next value
  std::string key;            // the top-level key being read
  bool after_member = false;  // the last top-level key was `member`
  bool in_list = false;

  // The list's items stand inside the top-level object and the list.
  static constexpr std::size_t item_depth = 2;

  json::value_stack& target() { return in_list && depth >= item_depth ? item : stack; }
  // A value inside the list that closes at the list's own level is an item.
  void value_done() {
    if (!in_list || depth != item_depth) return;
    sink->take(item.release());
    item.reset();
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    if (sink && depth == 1 && after_member && !in_list) {
      in_list = true;
      item.reset();
      sink->restart();
    }
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t n, error_code&) {
    --depth;
    if (in_list && depth == 1) {
      in_list = false;
      stack.push_array(0);
      return true;
    }
    target().push_array(n);
    value_done();
    return true;
  }
  bool on_object_begin(error_code&) {
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t n, error_code&) {
    --depth;
    target().push_object(n);
    value_done();
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, error_code&) {
    target().push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, error_code&) {
    target().push_string(s);
    value_done();
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, error_code&) {
    if (depth == 1) key.append(s.data(), s.size());
    target().push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, error_code&) {
    if (depth == 1) {
      key.append(s.data(), s.size());
      after_member = sink && key == member;
      key.clear();
    }
    target().push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, error_code&) {
    number.clear();
    target().push_int64(i);
    value_done();
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, error_code&) {
    number.clear();
    target().push_uint64(u);
    value_done();
    return true;
  }
  bool on_double(double d, json::string_view s, error_code&) {
    number.append(s.data(), s.size());
    double exact = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), exact);
    // Out of range (1e400) keeps the library's infinity or zero.
    target().push_double(ec == std::errc() && end == number.data() + number.size() ? exact : d);
    number.clear();
    value_done();
    return true;
  }
  bool on_bool(bool b, error_code&) {
    target().push_bool(b);
    value_done();
    return true;
  }
  bool on_null(error_code&) {
    target().push_null();
    value_done();
    return true;
  }
  bool on_comment_part(json::string_view, error_code&) { return true; }
  bool on_comment(json::string_view, error_code&) { return true; }
};

json::value parse_with(json::basic_parser<ExactBuilder>& parser, std::string_view text, std::size_t& used,
                       error_code& ec) {
  parser.handler().stack.reset();
  used = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && used < text.size()) ec = json::error::extra_data;
  if (ec) return nullptr;
  return parser.handler().stack.release();
}

}  // namespace

json::value parse_exact(std::string_view text, std::size_t max_depth, std::size_t& used, error_code& ec) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<ExactBuilder> parser(options);
  return parse_with(parser, text, used, ec);
}

json::value parse_exact_streaming(std::string_view text, std::size_t max_depth, std::string_view member,
                                  ItemSink& items, std::size_t& used, error_code& ec) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<ExactBuilder> parser(options);
  parser.handler().sink = &items;
  parser.handler().member = member;
  return parse_with(parser, text, used, ec);
}

}  // namespace kestrova::client
