// The CPU stages of one get_files answer of 500 files (about 83 KB), without
// the network: decoding the body, building the records and writing them for
// the page. Medians over many rounds, in microseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "client/records.hpp"
#include "client/request.hpp"

namespace {

using namespace kestrova::client;
using clock_type = std::chrono::steady_clock;

// The same answer the window benchmark serves.
std::string files_answer(int count) {
  std::string body = R"({"files":[)";
  for (int i = 0; i < count; ++i) {
    char item[320];
    const long long ms = 1704067200000LL + i * 3600000LL;
    const long long s = ms / 1000;
    // The division is exact for the first file: 1704067200 / 86400 is 19723, so its day is 0. With
    // one file an hour, the last of 500 (i = 499) lies 20 days and 19 hours later and prints as
    // 2024-01-21T19:00.
    const int days = static_cast<int>(s / 86400 - 19723);  // days since 2024-01-01
    // The comma goes before each item but the first, so the list needs no trimming at its end.
    // Taking the day modulo 28 keeps it between 1 and 28, which fits any month.
    std::snprintf(item, sizeof item,
                  R"(%s{"file_uuid":"00000000-0000-4000-8000-%012d","file_name":"clip-%d.mp4","file_size":%d,)"
                  R"("modified_time":"2024-%02d-%02dT%02d:00:00.000Z","is_registered":%s})",
                  i ? "," : "", i, i, 1000000 + i * 7919, 1 + days / 31, 1 + days % 28, static_cast<int>(s / 3600 % 24),
                  i % 3 == 0 ? "true" : "false");
    body += item;
  }
  return body + "]}";
}

// Traces carry the reals that the exact number reading is for.
std::string traces_answer(int count) {
  std::string body = R"({"traces":[)";
  for (int i = 0; i < count; ++i) {
    char item[320];
    // %.17g writes enough digits to give back the same double, so the parser meets long reals such
    // as 1.3700000000000001 rather than short ones.
    std::snprintf(item, sizeof item,
                  R"(%s{"trace_id":%d,"file_uuid":"00000000-0000-4000-8000-%012d","first_sec":%.17g,)"
                  R"("last_sec":%.17g,"avg_confidence":%.17g,"frame_count":%d})",
                  i ? "," : "", i, i, i * 1.37, i * 1.37 + 4.2, 0.5 + i / 2000.0, 100 + i);
    body += item;
  }
  return body + "]}";
}

// Needs at least one round. An odd count gives a true middle: with 301 rounds, index 150 has 150
// samples on either side.
template <class F>
double median_us(int rounds, F&& f) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    const auto t = clock_type::now();
    f();
    // The clock is read while the argument is built, before push_back runs, so growing the vector
    // is not part of the sample.
    samples.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t).count());
  }
  std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
  return samples[rounds / 2];
}

// Runs parse and convert once up front, which gives the later lambdas a variable of the right type
// to assign to. Each stage then works on what the stage before left behind.
template <class Record>
void stages(const char* what, const std::string& body, const char* member) {
  constexpr int rounds = 301;
  auto document = parse_answer(body).value();
  auto records = read_records<Record>(document, member);
  const double parse = median_us(rounds, [&] { document = parse_answer(body).value(); });
  const double convert = median_us(rounds, [&] { records = read_records<Record>(document, member); });
  std::string text;
  const double write = median_us(rounds, [&] { text = write_records(records); });
  // The total adds up three medians; it is not the median of whole runs.
  std::printf("%-22s %8zu %10.1f %10.1f %10.1f %10.1f\n", what, body.size(), parse, convert, write,
              parse + convert + write);
}

}  // namespace

int main() {
  std::printf("%-22s %8s %10s %10s %10s %10s\n", "answer", "bytes", "parse us", "records us", "write us", "total us");
  stages<FileInfo>("get_files, 500 files", files_answer(500), "files");
  stages<TraceInfo>("get_traces, 500 traces", traces_answer(500), "traces");
}
