#pragma once

// Media answers: a file's video, whole or one byte range of it, and its
// thumbnail. Both are loaded by the page straight from the server.

#include <boost/beast/http/message_generator.hpp>

#include "answers.hpp"
#include "catalogue.hpp"

namespace kestrova::sample {

// The video with the request's Range honoured: one "bytes=" range becomes a
// 206 (at most 8 MiB of it), a range past the end a 416, anything else the
// whole file.
boost::beast::http::message_generator video_answer(const Request& request, const MediaFile& file);

// The thumbnail, whole; a 404 when the file has none.
boost::beast::http::message_generator thumbnail_answer(const Request& request, const MediaFile& file);

}  // namespace kestrova::sample
