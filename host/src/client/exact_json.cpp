#include "client/exact_json.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_stack.hpp>
#include <boost/system/errc.hpp>

namespace kestrova::client {

namespace {

namespace json = boost::json;
using boost::system::error_code;

// What building one value takes: its slot in the array or object that ends
// up holding it, and its slot on the builder's stack, whose room doubles as
// it grows.
constexpr std::size_t value_cost = 3 * sizeof(json::value);
// A key's pair in its object and its room on the stack, beside the value.
constexpr std::size_t key_cost = 2 * sizeof(json::key_value_pair);
// The characters of a string or key: on the stack, then in the string.
constexpr std::size_t text_cost(std::size_t size) { return 2 * size; }

// Builds the value on a value_stack, as boost::json::parser does, but takes
// doubles from their source text. With an item sink, the items of the list
// under the top-level `member` are built one at a time on a stack of their
// own and handed over as each is complete. Every value is paid for from the
// budget as it is built; an item handed over gives back what it took, except
// the slots its stack keeps for the largest item so far.
struct ExactBuilder {
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  json::value_stack stack;
  std::string number;  // the parts of a number split across input buffers
  std::size_t budget_left = no_budget;

  // Streaming the list: off without a sink.
  ItemSink* sink = nullptr;
  std::string_view member;
  json::value_stack item;
  std::size_t depth = 0;      // containers open around the next value
  std::string key;            // the top-level key being read
  bool after_member = false;  // the last top-level key was `member`
  bool in_list = false;
  std::size_t item_spent = 0;   // what the item being built has taken
  std::size_t item_values = 0;  // the values and keys in it
  std::size_t item_room = 0;    // the stack slots of the largest item so far

  // The list's items stand inside the top-level object and the list.
  static constexpr std::size_t item_depth = 2;

  bool in_item() const { return in_list && depth >= item_depth; }
  json::value_stack& target() { return in_item() ? item : stack; }

  bool charge(std::size_t bytes, error_code& ec) {
    if (bytes > budget_left) {
      ec = boost::system::errc::make_error_code(boost::system::errc::value_too_large);
      return false;
    }
    budget_left -= bytes;
    return true;
  }
  bool spend(std::size_t bytes, error_code& ec) {
    if (!charge(bytes, ec)) return false;
    if (in_item()) item_spent += bytes;
    return true;
  }
  // A value or key, and `extra` for its text.
  bool spend_value(std::size_t cost, std::size_t extra, error_code& ec) {
    if (!spend(cost + extra, ec)) return false;
    if (in_item()) ++item_values;
    return true;
  }

  // A value inside the list that closes at the list's own level is an item.
  bool value_done(error_code& ec) {
    if (!in_list || depth != item_depth) return true;
    const std::size_t kept = sink->take(item.release());
    item.reset();
    budget_left += item_spent;
    const std::size_t slots = item_values * 2 * sizeof(json::value);
    if (slots > item_room) {
      budget_left -= slots - item_room;
      item_room = slots;
    }
    item_spent = 0;
    item_values = 0;
    return charge(kept, ec);
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    if (sink && depth == 1 && after_member && !in_list) {
      in_list = true;
      item.reset();
      sink->restart();
    }
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t n, error_code& ec) {
    --depth;
    if (in_list && depth == 1) {
      in_list = false;
      stack.push_array(0);
      return true;
    }
    target().push_array(n);
    return value_done(ec);
  }
  bool on_object_begin(error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t n, error_code& ec) {
    --depth;
    target().push_object(n);
    return value_done(ec);
  }
  bool on_string_part(json::string_view s, std::size_t, error_code& ec) {
    if (!spend(text_cost(s.size()), ec)) return false;
    target().push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, error_code& ec) {
    if (!spend_value(value_cost, text_cost(s.size()), ec)) return false;
    target().push_string(s);
    return value_done(ec);
  }
  bool on_key_part(json::string_view s, std::size_t, error_code& ec) {
    if (!spend(text_cost(s.size()), ec)) return false;
    if (depth == 1) key.append(s.data(), s.size());
    target().push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, error_code& ec) {
    if (!spend_value(key_cost, text_cost(s.size()), ec)) return false;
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
  bool on_int64(std::int64_t i, json::string_view, error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    number.clear();
    target().push_int64(i);
    return value_done(ec);
  }
  bool on_uint64(std::uint64_t u, json::string_view, error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    number.clear();
    target().push_uint64(u);
    return value_done(ec);
  }
  bool on_double(double d, json::string_view s, error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    number.append(s.data(), s.size());
    double exact = 0;
    const auto [end, from_ec] = std::from_chars(number.data(), number.data() + number.size(), exact);
    // Out of range (1e400) keeps the library's infinity or zero.
    target().push_double(from_ec == std::errc() && end == number.data() + number.size() ? exact : d);
    number.clear();
    return value_done(ec);
  }
  bool on_bool(bool b, error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    target().push_bool(b);
    return value_done(ec);
  }
  bool on_null(error_code& ec) {
    if (!spend_value(value_cost, 0, ec)) return false;
    target().push_null();
    return value_done(ec);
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

json::value parse_exact(std::string_view text, std::size_t max_depth, std::size_t& used, error_code& ec,
                        std::size_t budget) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<ExactBuilder> parser(options);
  parser.handler().budget_left = budget;
  return parse_with(parser, text, used, ec);
}

json::value parse_exact_streaming(std::string_view text, std::size_t max_depth, std::string_view member,
                                  ItemSink& items, std::size_t& used, error_code& ec, std::size_t budget) {
  json::parse_options options;
  options.max_depth = max_depth;
  json::basic_parser<ExactBuilder> parser(options);
  parser.handler().budget_left = budget;
  parser.handler().sink = &items;
  parser.handler().member = member;
  items.expect(text.size());
  return parse_with(parser, text, used, ec);
}

struct PiecewiseParse::State {
  explicit State(const json::parse_options& options) : parser(options) {}
  json::basic_parser<ExactBuilder> parser;
};

PiecewiseParse::PiecewiseParse(std::size_t max_depth, std::string_view member, ItemSink& items, std::size_t budget) {
  json::parse_options options;
  options.max_depth = max_depth;
  state_ = std::make_unique<State>(options);
  auto& handler = state_->parser.handler();
  handler.stack.reset();
  handler.budget_left = budget;
  handler.sink = &items;
  handler.member = member;
  items.expect(0);
}

PiecewiseParse::~PiecewiseParse() = default;

bool PiecewiseParse::feed(std::string_view piece, error_code& ec) {
  const auto used = state_->parser.write_some(true, piece.data(), piece.size(), ec);
  used_ += used;
  if (!ec && state_->parser.done() && used < piece.size()) ec = json::error::extra_data;
  return !ec;
}

json::value PiecewiseParse::finish(error_code& ec) {
  state_->parser.write_some(false, nullptr, 0, ec);
  if (ec) return nullptr;
  return state_->parser.handler().stack.release();
}

}  // namespace kestrova::client
