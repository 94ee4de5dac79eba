/*
 * Scores segments by the share of the query's distinct words found in their summary, and returns
 * the best as pointers into the catalogue, which must outlive them.
 */
#include "search.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>

namespace kestrova::sample {
namespace {

// The query's and a summary's words, lower-cased, common filler words left out.
std::vector<std::string> words(std::string_view text) {
  static const std::set<std::string> filler = {"a",    "an", "the", "in", "on",  "of", "and",
                                               "with", "to", "at",  "is", "are", "by", "for"};
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && !filler.count(word)) out.push_back(word);
    word.clear();
  };
  for (unsigned char c : text) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and stay in the word instead of
    // splitting it.
    if (std::isalnum(c) || c >= 0x80)
      word.push_back(static_cast<char>(std::tolower(c)));
    else
      flush();
  }
  // Stores a word that runs up to the end of the text.
  flush();
  return out;
}

}  // namespace

std::vector<Hit> rank_segments(const Catalogue& catalogue, std::string_view query, std::size_t limit) {
  auto query_words = words(query);
  std::set<std::string> wanted(query_words.begin(), query_words.end());
  std::vector<Hit> hits;
  // With no words left there is nothing to match, and the division below would be by zero.
  if (wanted.empty()) return hits;
  for (const auto& segment : catalogue.segments) {
    auto summary_words = words(segment.summary);
    std::set<std::string> present(summary_words.begin(), summary_words.end());
    std::size_t shared =
        std::count_if(wanted.begin(), wanted.end(), [&](const auto& w) { return present.count(w) > 0; });
    if (shared == 0) continue;
    // The query "red car in garage" leaves 3 words; a summary with "red" and "car" scores 2/3,
    // rounded to 0.667.
    double similarity = std::round(1000.0 * static_cast<double>(shared) / static_cast<double>(wanted.size())) / 1000.0;
    hits.push_back({&segment, similarity});
  }
  // Stable, so equal scores keep their catalogue order.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.similarity > b.similarity; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace kestrova::sample
