#pragma once

// The one way this code says "a value, or why there is none": Expected<T>
// holds either a T or an error, by default the text that says what failed.
// A small stand-in for C++23's std::expected with the same names, so it can
// give way to it without touching callers.
//
//   Expected<Settings> load();            // return settings; or
//                                         // return Unexpected("bad file: " + why);
//   Expected<void> run();                 // return {}; on success

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrova {

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}

  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

Unexpected(const char*)->Unexpected<std::string>;

template <class T, class E = std::string>
class [[nodiscard]] Expected {
 public:
  // A default T, as std::expected does (asio's co_spawn needs one).
  Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  // Only a T itself, never something that merely converts to one: a text
  // meant as an error must not slip in as a JSON value.
  template <class U>
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): U is T only, so it never hides copy or move.
  requires std::is_same_v<std::remove_cvref_t<U>, T> Expected(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(Unexpected<E> error) : state_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the value of an error, or the error of a value, throws
  // std::bad_variant_access.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(Unexpected<E> error) : error_(std::move(error).error()) {}

  bool has_value() const { return !error_; }
  explicit operator bool() const { return has_value(); }

  E& error() & { return error_.value(); }
  const E& error() const& { return error_.value(); }
  E&& error() && { return std::move(error_).value(); }

 private:
  std::optional<E> error_;
};

}  // namespace kestrova
