/*
 * Turns a JSON value into a complete HTTP response; error_answer wraps its text in an object and
 * hands it to json_answer, so the headers are set in one place.
 */
#include "answers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace kestrova::sample {

namespace http = boost::beast::http;
namespace json = boost::json;

http::message_generator json_answer(const Request& request, http::status status, const json::value& body) {
  http::response<http::string_body> response(status, request.version());
  response.set(http::field::server, "kestrova-sample-server");
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.body() = json::serialize(body);
  // Runs after the body is set, because it derives the content length from it.
  response.prepare_payload();
  return response;
}

http::message_generator error_answer(const Request& request, http::status status, std::string_view text) {
  return json_answer(request, status, json::object{{"error", text}});
}

}  // namespace kestrova::sample
