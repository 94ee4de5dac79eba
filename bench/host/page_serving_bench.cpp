// Prints the median time of serve_page_request for every embedded asset, and
// for a history route that falls back to the document.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/page_serving.hpp"

int main() {
  using namespace kestrova::app;
  using clock = std::chrono::steady_clock;
  const auto& assets = page_assets();

  std::vector<std::string> addresses;
  for (const auto& asset : assets.assets()) addresses.push_back(std::string(page_origin) + std::string(asset.key));
  addresses.push_back(std::string(page_origin) + "/library");

  std::printf("%-40s %10s %10s %12s\n", "request", "stored B", "served B", "median us");
  for (const auto& address : addresses) {
    std::vector<double> samples;
    std::size_t served = 0;
    // An odd count has a true middle: index 100, with 100 samples on either side.
    for (int i = 0; i < 201; ++i) {
      const auto start = clock::now();
      const auto response = serve_page_request(assets, address, "http://127.0.0.1:3002");
      samples.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
      // Read after the clock has stopped, so it adds nothing to the sample.
      served = response.body.size();
    }
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    // Puts the median at `middle` without sorting everything; the printf below reads that same
    // position, so it must come after this.
    std::nth_element(samples.begin(), middle, samples.end());
    // Stays 0 when the address ends with no asset's key, so such a row shows no stored size.
    std::size_t stored = 0;
    for (const auto& asset : assets.assets())
      if (address.ends_with(asset.key)) stored = asset.data.size();
    // Cuts the origin off again, leaving just the path in the table.
    std::printf("%-40s %10zu %10zu %12.1f\n", address.substr(page_origin.size()).c_str(), stored, served,
                samples[samples.size() / 2]);
  }
}
