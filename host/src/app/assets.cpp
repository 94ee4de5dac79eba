/*
 * Unpacks embedded page files on demand. A lookup finds the entry by binary search and hands its
 * stream to the decoder, which builds a new string on each call. An unknown key and a damaged
 * stream both come back as an empty optional.
 */
#include "app/assets.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

namespace kestrova::app {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  // Start at the compressed length and grow: page files compress 2-4x.
  std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  // Each round resumes where the last stopped, because the decoder advances next_in and
  // available_in. The output pointer is taken anew since resize may move the buffer. A 100-byte
  // stream holding 350 bytes goes through sizes 100, 200 and 400, then is cut to 350.
  for (;;) {
    std::size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // trailing bytes: not one clean stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      default:  // error, or input ended before the stream did
        return std::nullopt;
    }
  }
}

std::optional<std::string> AssetSet::find_asset(std::string_view key) const {
  const auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                                   [](const PageAsset& asset, std::string_view k) { return asset.key < k; });
  // The search stops at the first key not less than the wanted one, which may be a different key.
  if (it == assets_.end() || it->key != key) return std::nullopt;
  return brotli_decode(it->data);
}

}  // namespace kestrova::app
