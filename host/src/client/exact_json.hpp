#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

namespace kestrova::client {

// Parses one whole JSON document like boost::json::parse, except that every
// floating-point number is converted from its text exactly (to the nearest
// double). The JSON library's own conversion is off by one unit in the last
// place for many 17-digit values, which would change scores and times on
// their way to the page. `used` is how far parsing got, for error positions.
//
// `budget` is what the values built may take, in bytes, as the parser
// counts them (exact_json.cpp) and as an item sink says it keeps. A
// tiny value costs far more than its text (a "0," of two bytes becomes a
// value of 16 bytes in its array and more on the parser's stack), so a body
// of modest size could otherwise build many times its size. Past the budget
// the parse stops with boost::system::errc::value_too_large.
inline constexpr std::size_t no_budget = std::numeric_limits<std::size_t>::max();
boost::json::value parse_exact(std::string_view text, std::size_t max_depth, std::size_t& used,
                               boost::system::error_code& ec, std::size_t budget = no_budget);

// Takes the items of an answer's list one at a time, as they are parsed.
struct ItemSink {
  virtual ~ItemSink() = default;
  // The size of the whole answer, told before parsing starts.
  virtual void expect(std::size_t /*answer_bytes*/) {}
  // A list begins (again, for a member named twice): what came before goes.
  virtual void restart() = 0;
  // Returns the bytes the sink now holds on top of what it held before for
  // this item (none for an item it leaves out), counted against the budget.
  virtual std::size_t take(const boost::json::value& item) = 0;
};

// Like parse_exact, but each item of the array under the top-level `member`
// goes to `items` as soon as it is complete and is not kept: the document
// that comes back holds an empty array there. A large list is then never
// held as JSON values, only as whatever the sink makes of each item.
boost::json::value parse_exact_streaming(std::string_view text, std::size_t max_depth, std::string_view member,
                                         ItemSink& items, std::size_t& used, boost::system::error_code& ec,
                                         std::size_t budget = no_budget);

// parse_exact_streaming for an answer that arrives in pieces: each piece is
// parsed as it comes and let go, so that only the item being built and what
// the sink keeps are ever held, however long the answer.
class PiecewiseParse {
 public:
  PiecewiseParse(std::size_t max_depth, std::string_view member, ItemSink& items, std::size_t budget);
  ~PiecewiseParse();
  PiecewiseParse(const PiecewiseParse&) = delete;
  PiecewiseParse& operator=(const PiecewiseParse&) = delete;

  // The next piece of the answer; false with `ec` set when it cannot be
  // read (as parse_exact, value_too_large past the budget).
  bool feed(std::string_view piece, boost::system::error_code& ec);
  // After the last piece: the document, its list left empty.
  boost::json::value finish(boost::system::error_code& ec);
  // How many bytes of the answer were read, for error positions.
  std::size_t used() const { return used_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t used_ = 0;
};

}  // namespace kestrova::client
