#include "client/list_stream.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "client/exact_json.hpp"
#include "client/records.hpp"

namespace kestrova::client {
namespace {

namespace asio = boost::asio;

// Reads each file of the answer into a record and writes it into the piece
// being filled; remembers the first reason to stop.
class PieceWriter final : public ItemSink {
 public:
  explicit PieceWriter(std::uint64_t asked) : asked_(asked) {}

  void restart() override {
    // A member named twice: the pieces of the first list have gone to the
    // page already; the second one's files follow them, and count with them
    // against what was asked for.
    fresh();
  }
  std::size_t take(const boost::json::value& item) override {
    if (fault_) return 0;
    if (++items_ > asked_) {
      fault_ = answer_too_large("more than the " + std::to_string(asked_) + " files asked for");
      return 0;
    }
    auto record = FileInfo::from_server_item(item);
    if (!record) return 0;
    // Its texts are most of a record: a longer one is refused unwritten.
    if (record->file_uuid.size() + record->file_name.size() + record->modified_time.size() > max_record_bytes) {
      fault_ = answer_too_large("a file's record takes over " + std::to_string(max_record_bytes >> 10) + " KiB");
      return 0;
    }
    const auto grew = piece_.add(*record);
    bytes_ += grew;
    ++records_;
    // The piece is held by the writer, not by the parser's values.
    return 0;
  }

  const std::optional<FetchError>& fault() const { return fault_; }
  bool full() const { return bytes_ >= list_piece_bytes; }
  bool empty() const { return bytes_ == 0; }
  std::uint64_t records() const { return records_; }
  // The piece so far, closed; the next one starts empty.
  std::string take_piece() {
    auto piece = std::move(piece_).finish();
    fresh();
    return piece;
  }

 private:
  void fresh() {
    piece_ = RecordListWriter<FileInfo>(list_piece_bytes + max_record_bytes);
    bytes_ = 0;
  }

  std::uint64_t asked_;
  std::uint64_t items_ = 0;
  std::uint64_t records_ = 0;
  RecordListWriter<FileInfo> piece_{0, 0};
  std::size_t bytes_ = 0;
  std::optional<FetchError> fault_;
};

FetchError page_gone() {
  return FetchError{FailureKind::no_answer, "Request failed: the page stopped reading the list", "the page stopped"};
}

Unexpected<FetchError> not_json(const boost::system::error_code& ec, std::size_t at) {
  if (ec == boost::system::errc::value_too_large)
    return Unexpected(answer_too_large("its values would take over " + std::to_string(streamed_values_budget >> 20) +
                                       " MiB at once"));
  return Unexpected(FetchError{FailureKind::bad_answer,
                               "Parse failed: " + ec.message() + " at byte " + std::to_string(at + 1),
                               "the answer is not JSON"});
}

// The answer's body into pieces for the page.
class ListStream final : public BodyStream {
 public:
  ListStream(std::uint64_t asked, ListPieces& out)
      : writer_(asked), parse_(max_answer_depth, "files", writer_, streamed_values_budget), out_(out) {}

  asio::awaitable<Expected<void, FetchError>> take(std::string_view piece) override {
    boost::system::error_code ec;
    const auto fed = parse_.feed(piece, ec);
    // What was written before a fault still goes to the page.
    if (writer_.fault() || !fed || writer_.full()) {
      if (!writer_.empty() && !co_await out_.send(writer_.take_piece())) co_return Unexpected(page_gone());
    }
    if (writer_.fault()) co_return Unexpected(*writer_.fault());
    if (!fed) co_return not_json(ec, parse_.used());
    co_return Expected<void, FetchError>{};
  }

  Expected<boost::json::value, FetchError> finish() override {
    boost::system::error_code ec;
    auto document = parse_.finish(ec);
    if (ec) return not_json(ec, parse_.used());
    return document;
  }

  // The last piece, once the answer is read whatever its outcome.
  asio::awaitable<bool> flush() {
    if (writer_.empty()) co_return true;
    co_return co_await out_.send(writer_.take_piece());
  }
  std::uint64_t records() const { return writer_.records(); }

 private:
  PieceWriter writer_;
  PiecewiseParse parse_;
  ListPieces& out_;
};

}  // namespace

asio::awaitable<Expected<std::uint64_t, FetchError>> stream_files(const ServerSettings& settings,
                                                                  std::uint64_t page_size, ListPieces& out,
                                                                  std::uint64_t most) {
  // On the heap: the frame stays small however the stream's parts grow.
  const auto stream = std::make_unique<ListStream>(std::max(page_size, most), out);
  auto request = server_request(settings, "/api/v1/files/scan?page_size=" + std::to_string(page_size));
  request.answer_member = "files";
  request.body_stream = stream.get();
  auto answer = co_await fetch_json(std::move(request));
  const bool flushed = co_await stream->flush();
  if (!answer) co_return Unexpected(std::move(answer).error());
  if (!flushed) co_return Unexpected(page_gone());
  co_return stream->records();
}

}  // namespace kestrova::client
