/*
 * Makes up a media library whose files are computed on request instead of stored. The constructor
 * divides the file count over the months and keeps running totals in starts_. From a position, at
 * derives the uuid and an age rank; the rank gives the month through starts_, then the time, name
 * and size, with hashes in place of random numbers. position_of goes back from a uuid to its
 * position and confirms it through at. The same count and position therefore give the same file
 * each time.
 */
#include "synthetic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

namespace kestrova::sample {
namespace {

// A well-mixed 64-bit value from any other (splitmix64's finaliser).
constexpr std::uint64_t mix(std::uint64_t x) {
  // Unsigned arithmetic wraps, and each step can be undone, so different inputs give different
  // results.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A uniform number in [0, 1) from a seed.
double unit(std::uint64_t seed) { return static_cast<double>(mix(seed) >> 11) / 9007199254740992.0; }

// The uuid's last group is the position, scrambled: times an odd number and
// masked within 48 bits, which the inverse below undoes.
constexpr std::uint64_t tail_bits = (std::uint64_t{1} << 48) - 1;
// Must be odd, or it has no inverse modulo a power of two.
constexpr std::uint64_t tail_factor = 0x9f17e2d45c3bULL;
constexpr std::uint64_t tail_mask = 0x5c3a9f17e2d4ULL;
// Newton's iteration modulo 2^64. An odd number is its own inverse in the low 3 bits, and each
// round doubles the correct bits: 6, 12, 24, 48, then past 64. For 3 the first round gives 3 * (2
// - 9) = -21, and 3 * -21 = -63, which is 1 modulo 64.
constexpr std::uint64_t inverse(std::uint64_t odd) {
  std::uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
// Stops the build if a changed factor can no longer be undone.
static_assert((inverse(tail_factor) * tail_factor & tail_bits) == 1);
// Scatters the age ranks over the server's order; a prime, so coprime with
// any library size the server accepts.
constexpr std::uint64_t scatter = 2654435761ULL;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day comes last; January and February belong to
  // the year before. For 2000-03-01, era is 5 and doy and doe are 0, giving 5 * 146097 - 719468 =
  // 11017.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

// Expects seconds of zero or more, since the remainder is cast to unsigned. 951872461 is day 11017
// and 3661 seconds, which gives 2000-03-01 01:01:01.
Civil civil_from_seconds(std::int64_t seconds) {
  const std::int64_t z0 = seconds / 86400;
  const auto of_day = static_cast<unsigned>(seconds % 86400);
  const std::int64_t z = z0 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
  return {y, m, d, of_day / 3600, of_day / 60 % 60, of_day % 60};
}

// Index 0 is January of first_year, and 14 is March of the year after. One past the last month is
// valid too: at uses it for that month's end.
std::int64_t month_start(std::size_t index) {
  return 86400 * days_from_civil(SyntheticLibrary::first_year + static_cast<int>(index / 12),
                                 static_cast<unsigned>(index % 12) + 1, 1);
}

constexpr std::size_t busy_index =
    static_cast<std::size_t>(SyntheticLibrary::busy_year - SyntheticLibrary::first_year) * 12 +
    SyntheticLibrary::busy_month - 1;

// How many files a month holds against the others: more every year, more
// again with digital cameras and with phones, more in summer and December,
// and a little different from month to month.
double month_weight(std::size_t index) {
  // The month is zero-based here, so 5 to 7 are June to August. The factors multiply: July 2012
  // gets 3 * 2.5 * 1.8 = 13.5 times the yearly growth.
  const int year = SyntheticLibrary::first_year + static_cast<int>(index / 12);
  const auto month = index % 12;
  double w = std::exp(0.08 * (year - SyntheticLibrary::first_year));
  if (year >= 2003) w *= 3;
  if (year >= 2012) w *= 2.5;
  if (month >= 5 && month <= 7) w *= 1.8;
  if (month == 11) w *= 1.6;
  if (month == 1) w *= 0.7;
  // Varies the weight from 0.4 to 1.6 times. Seeded by the index, so the repeated calls in
  // share_out agree with the sum.
  return w * (0.4 + 1.2 * unit(index * 7919 + 17));
}

// Splits `total` over the months by weight, whole files each, the largest
// remainders rounded up.
void share_out(std::uint64_t total, const std::vector<std::size_t>& among, std::vector<std::uint64_t>& counts) {
  // Adds to counts, keeping what is there. A total of 10 over weights 1, 1 and 2 has exact shares
  // 2.5, 2.5 and 5; the whole parts make 9, and the file left over goes to the first month.
  if (total == 0 || among.empty()) return;
  double sum = 0;
  for (auto m : among) sum += month_weight(m);
  std::vector<std::pair<double, std::size_t>> rest;
  std::uint64_t given = 0;
  for (auto m : among) {
    const double exact = static_cast<double>(total) * month_weight(m) / sum;
    // The limit keeps floating-point rounding from giving out more than the total, which would
    // also wrap the subtraction.
    const auto whole = std::min(static_cast<std::uint64_t>(exact), total - given);
    counts[m] += whole;
    given += whole;
    rest.emplace_back(exact - static_cast<double>(whole), m);
  }
  // Stable, so equal remainders keep month order and the result does not depend on the sort used.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; given < total; i = (i + 1) % rest.size(), ++given) counts[rest[i].second] += 1;
}

std::string two(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02u", v % 100);
  return b;
}

}  // namespace

SyntheticLibrary::SyntheticLibrary(std::uint64_t count) : count_(std::min(count, largest)) {
  std::vector<std::uint64_t> counts(months, 0);
  // Files not yet given to a month; counts and left together always add up to count_.
  std::uint64_t left = count_;
  // The oldest month always holds the oldest file.
  if (left > 0) {
    counts[0] = 1;
    left -= 1;
  }
  // One month gets a tenth of the library, at most 100,000 files: 50 of 500, 100,000 of 5 million.
  const auto busy = std::min<std::uint64_t>(std::uint64_t{100'000}, count_ / 10);
  counts[busy_index] += std::min(busy, left);
  left -= std::min(busy, left);
  std::vector<std::size_t> others;
  for (std::size_t m = 0; m < months; ++m)
    if (m != busy_index) others.push_back(m);
  // Every month holds at least one file once there are enough of them.
  if (left >= others.size()) {
    // Month 0 already has its file, hence one less is taken from left.
    for (auto m : others) counts[m] += m == 0 ? 0 : 1;
    left -= others.size() - 1;
  }
  share_out(left, others, counts);
  // starts_[m] is the rank of month m's first file. Counts of 1, 0 and 3 add up to 0, 1, 1, 4.
  for (std::size_t m = 0; m < months; ++m) starts_[m + 1] = starts_[m] + counts[m];
}

std::optional<std::uint64_t> SyntheticLibrary::position_of(std::string_view uuid) const {
  // Checked first, so that the last group is exactly 12 characters and its value fits in 48 bits.
  if (uuid.size() != 36) return std::nullopt;
  std::uint64_t tail = 0;
  const auto last = uuid.substr(24);
  auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), tail, 16);
  if (ec != std::errc() || end != last.data() + last.size()) return std::nullopt;
  // Undoes at's scrambling in reverse order, mask first and then factor. Wrapping at 64 bits is
  // harmless, as the low 48 bits of a product depend only on the low 48 bits of its factors.
  const auto position = ((tail ^ tail_mask) * inverse(tail_factor)) & tail_bits;
  // The range check comes first because at divides by count_, which may be 0. Comparing the whole
  // uuid refuses one whose other groups are wrong or whose hex digits are upper case.
  if (position >= count_ || at(position).uuid != uuid) return std::nullopt;
  return position;
}

// Needs a position below count_. The ranks are a permutation of the positions: with 7 files
// scatter % 7 is 5, so positions 0 to 6 get ranks 5, 3, 1, 6, 4, 2, 0.
SyntheticFile SyntheticLibrary::at(std::uint64_t position) const {
  SyntheticFile f;
  // Depends on the position alone, so a file's uuid stays the same in a library of another size.
  const std::uint64_t h = mix(position ^ 0x6a09e667f3bcc908ULL);
  char text[96];
  std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx", static_cast<unsigned long long>(h >> 32),
                static_cast<unsigned long long>((h >> 16) & 0xffff), static_cast<unsigned long long>(h & 0xfff),
                static_cast<unsigned long long>(0x8000 | (mix(h) & 0x3fff)),
                static_cast<unsigned long long>(((position * tail_factor) & tail_bits) ^ tail_mask));
  f.uuid = text;

  // The age rank: 0 for the oldest file, which comes last.
  const std::uint64_t rank = (scatter % count_) * ((position + 1) % count_) % count_;
  // Takes the last month starting at or before the rank, which passes over empty months: with
  // starts 0, 1, 1, 4, rank 1 falls in month 2. So in_month is not zero below.
  const auto month =
      static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), rank) - starts_.begin() - 1);
  const std::uint64_t within = rank - starts_[month];
  const std::uint64_t in_month = files_in_month(month);
  const auto length = static_cast<std::uint64_t>(month_start(month + 1) - month_start(month));
  const std::uint64_t spacing = length / in_month;
  const std::uint64_t r = mix(rank * 31 + 7);
  // An even slot in the month plus an offset smaller than the spacing, so times never run against
  // rank order or leave the month. Four files in 31 days are 669,600 seconds apart, with the
  // offset below one day. The lower limit of 1 avoids a remainder by zero when files outnumber
  // seconds.
  const auto seconds =
      month_start(month) +
      static_cast<std::int64_t>(within * length / in_month +
                                r % std::max<std::uint64_t>(1, std::min<std::uint64_t>(spacing, 86400)));
  const Civil c = civil_from_seconds(seconds);
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  f.modified_time = text;

  const std::string date = std::to_string(c.year) + two(c.month) + two(c.day);
  const std::string clock = two(c.hour) + two(c.minute) + two(c.second);
  const unsigned long long seq = rank + 1;
  // A percentage that picks the kind of file; the oldest is fixed at 0, the first kind.
  const unsigned roll = rank == 0 ? 0 : static_cast<unsigned>(mix(r) % 100);
  const std::uint64_t sized = mix(r + 1);
  auto between = [&](double least, double most) {
    return static_cast<std::uint64_t>(least + (most - least) * unit(sized));
  };
  auto video = [&](double least, double most) {
    // Most clips are short; a few run long.
    const double u = unit(sized);
    // Cubing favours small sizes: a u of 0.5 lands one eighth of the way from least to most.
    return static_cast<std::uint64_t>(least + (most - least) * u * u * u);
  };
  // In each period the roll limits for the name appear again for the size and must change
  // together, or a photo would get a video's size. The extension also matters to
  // Catalogue::find_file, which chooses the media to lend by it.
  if (c.year < 2000) {
    std::snprintf(text, sizeof text, "%s_%s_%06llu.%s", roll < 88 ? "scan" : "tape", date.c_str(), seq,
                  roll < 88 ? "jpg" : "mp4");
    f.size = roll < 88 ? between(3e5, 3e6) : video(2e7, 9e8);
  } else if (c.year < 2010) {
    // Runs from 1 to 9999 and starts again, like a camera's counter, so names can repeat while
    // uuids do not.
    const auto n = static_cast<unsigned long long>(rank % 9999 + 1);
    if (roll < 45)
      std::snprintf(text, sizeof text, "DSC%05llu.JPG", n);
    else if (roll < 80)
      std::snprintf(text, sizeof text, "IMG_%04llu.JPG", n);
    else if (roll < 93)
      std::snprintf(text, sizeof text, "MVI_%04llu.AVI", n);
    else
      std::snprintf(text, sizeof text, "letter_%llu.pdf", seq);
    f.size = roll < 80 ? between(8e5, 5e6) : roll < 93 ? video(5e6, 7e8) : between(5e4, 3e6);
  } else if (c.year < 2020) {
    if (roll < 70)
      std::snprintf(text, sizeof text, "IMG_%s_%s.jpg", date.c_str(), clock.c_str());
    else if (roll < 85)
      std::snprintf(text, sizeof text, "VID_%s_%s.mp4", date.c_str(), clock.c_str());
    else if (roll < 93)
      std::snprintf(text, sizeof text, "Screenshot_%s-%s.png", date.c_str(), clock.c_str());
    else
      std::snprintf(text, sizeof text, "document_%llu.pdf", seq);
    f.size = roll < 70 ? between(1.5e6, 7e6) : roll < 85 ? video(5e6, 1.2e9) : between(1e5, 2e6);
  } else {
    const auto ms = static_cast<unsigned>(r % 1000);
    if (roll < 55)
      std::snprintf(text, sizeof text, "PXL_%s_%s%03u.jpg", date.c_str(), clock.c_str(), ms);
    else if (roll < 72)
      std::snprintf(text, sizeof text, "PXL_%s_%s%03u.mp4", date.c_str(), clock.c_str(), ms);
    else if (roll < 90)
      std::snprintf(text, sizeof text, "IMG_%s_%s.jpg", date.c_str(), clock.c_str());
    else if (roll < 95)
      std::snprintf(text, sizeof text, "MOV_%04llu.mov", static_cast<unsigned long long>(rank % 9999 + 1));
    else
      std::snprintf(text, sizeof text, "receipt_%llu.pdf", seq);
    // Photos fill two bands here, below 55 and from 72 to 89; videos take 55 to 71 and 90 to 94,
    // and PDFs the rest.
    f.size = roll < 55 || (roll >= 72 && roll < 90) ? between(2e6, 9e6)
             : roll < 95                            ? video(5e6, 2e9)
                                                    : between(5e4, 1e6);
  }
  f.name = text;
  // True for about one file in five, from a hash separate from those for kind and size.
  f.registered = mix(r + 2) % 5 == 0;
  return f;
}

}  // namespace kestrova::sample
