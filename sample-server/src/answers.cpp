/*
 * Builds JSON answers in two ways. A small document is serialized whole and sent with its length;
 * a long one is pulled from a function, piece by piece, while Beast's serializer writes it out in
 * chunks. Both ways take the HTTP version and the keep-alive choice from the request.
 */
#include "answers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/buffer.hpp>

namespace kestrova::sample {

namespace {

// A body made as it is written: each piece is asked for when the one before
// has gone out.
struct GeneratedBody {
  using value_type = std::shared_ptr<NextPiece>;

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, value_type next) : next_(std::move(next)) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    // The flag in the pair says whether more will follow. If the function returns true and then
    // false, the results are {first, true} and {second, false}.
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (done_) return boost::none;
      // The buffer handed out last time points into piece_, so the text may be replaced only now,
      // when the serializer asks again.
      piece_.clear();
      done_ = !(*next_)(piece_);
      return std::pair{const_buffers_type(piece_.data(), piece_.size()), !done_};
    }

   private:
    value_type next_;
    std::string piece_;
    bool done_ = false;
  };
};

}  // namespace

namespace http = boost::beast::http;
namespace json = boost::json;

http::message_generator json_answer(const Request& request, http::status status, const json::value& body) {
  http::response<http::string_body> response(status, request.version());
  response.set(http::field::server, "kestrova-sample-server");
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.body() = json::serialize(body);
  // Sets Content-Length from the body, so it has to come after the body is filled.
  response.prepare_payload();
  return response;
}

http::message_generator error_answer(const Request& request, http::status status, std::string_view text) {
  return json_answer(request, status, json::object{{"error", text}});
}

}  // namespace kestrova::sample

namespace kestrova::sample {

boost::beast::http::message_generator json_stream_answer(const Request& request, boost::beast::http::status status,
                                                         NextPiece next) {
  namespace http = boost::beast::http;
  http::response<GeneratedBody> response(status, request.version());
  response.set(http::field::server, "kestrova-sample-server");
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.chunked(true);
  // The writer copies this pointer, not the function, so the calls advance one shared state and
  // the body can be written only once.
  response.body() = std::make_shared<NextPiece>(std::move(next));
  return response;
}

}  // namespace kestrova::sample
