#pragma once

// The JSON answers every route shares: a document, or {"error": text}.

#include <functional>
#include <string>
#include <string_view>

#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/value.hpp>

namespace kestrova::sample {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

boost::beast::http::message_generator json_answer(const Request& request, boost::beast::http::status status,
                                                  const boost::json::value& body);

// The text is copied into the answer, so a temporary string may be passed.
boost::beast::http::message_generator error_answer(const Request& request, boost::beast::http::status status,
                                                   std::string_view text);

}  // namespace kestrova::sample

namespace kestrova::sample {

// Appends the next piece of an answer's text; false once that was the last.
using NextPiece = std::function<bool(std::string&)>;

// A JSON answer written piece by piece as it goes out (chunked), so that a
// large list is never held whole.
boost::beast::http::message_generator json_stream_answer(const Request& request, boost::beast::http::status status,
                                                         NextPiece next);

}  // namespace kestrova::sample
