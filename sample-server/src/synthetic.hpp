#pragma once

// A made-up library of any size, for trying the client on a large archive
// without rendering a million media files. Nothing is stored per file: every
// file is worked out from its position whenever it is asked for, the same
// every time, so a million files cost a table of months and no start-up time.
//
// The files span every month from January 1980 to December 2026, thinly in
// the years of scanned prints and ever more densely since, with one month (an
// imported archive) holding a tenth of the library, at most 100,000 files. The
// server lists them in a scattered order; the oldest, always named
// "scan_19800101_000001.jpg", comes last.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sample {

struct SyntheticFile {
  std::string uuid;
  std::string name;
  std::uint64_t size = 0;
  std::string modified_time;  // "2019-08-14T09:26:53Z"
  bool registered = false;
};

class SyntheticLibrary {
 public:
  static constexpr int first_year = 1980;
  static constexpr int last_year = 2026;
  static constexpr std::size_t months = std::size_t{last_year - first_year + 1} * 12;
  static constexpr std::uint64_t largest = 100'000'000;
  // The month of the imported archive.
  static constexpr int busy_year = 2019;
  static constexpr int busy_month = 8;

  explicit SyntheticLibrary(std::uint64_t count);

  std::uint64_t size() const { return count_; }
  // The file at `position` in the server's order; position < size().
  SyntheticFile at(std::uint64_t position) const;
  // The position of the file with this uuid, if it is one of the library's.
  std::optional<std::uint64_t> position_of(std::string_view uuid) const;
  // How many files carry a time in month `index` (0 is January 1980).
  std::uint64_t files_in_month(std::size_t index) const { return starts_[index + 1] - starts_[index]; }

 private:
  std::uint64_t count_;
  // starts_[m] is the age rank of the first file of month m; the oldest file
  // has rank 0.
  std::array<std::uint64_t, months + 1> starts_{};
};

}  // namespace kestrova::sample
