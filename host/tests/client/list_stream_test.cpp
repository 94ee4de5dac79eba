// The whole library in pieces, against a loopback server: the pieces come in
// the server's order, and every way an answer can go wrong ends in a failure
// that leaves the pieces sent before it with the page.

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include "client/list_stream.hpp"
#include "command_test_support.hpp"
#include "loopback_server.hpp"

namespace kestrova::client {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using loopback::Reply;

// The number goes into the uuid, which is what in_order checks later. The name is padded with x to
// name_bytes but never cut, so file 0 is named IMG_0 followed by eleven x. An item comes to about
// 130 bytes at the default length.
std::string file_item(std::size_t i, std::size_t name_bytes = 16) {
  std::string name = "IMG_" + std::to_string(i);
  name.resize(std::max(name.size(), name_bytes), 'x');
  return R"({"file_uuid":"u)" + std::to_string(i) + R"(","file_name":")" + name +
         R"(","file_size":1000,"modified_time":"2024-01-01T00:00:00Z","is_registered":false})";
}

// The tail follows the closing bracket of the list and has to close the object itself, so a tail
// of "," leaves the document unfinished. The item at long_at gets a name of 102,400 bytes; the
// default matches no index.
std::string files_answer(std::size_t count, const std::string& tail = R"(,"total":0})",
                         std::size_t long_at = std::string::npos) {
  std::string body = R"({"files":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) body += ',';
    body += file_item(i, i == long_at ? 100 * 1024 : 16);
  }
  return body + "]" + tail;
}

// Keeps the uuids of every piece; stops reading after `reads` pieces.
class Pieces final : public ListPieces {
 public:
  explicit Pieces(std::size_t reads = std::string::npos) : reads_(reads) {}
  // Parsing each piece by itself requires it to be a complete JSON array: a broken piece, or a
  // file without a uuid, throws here.
  asio::awaitable<bool> send(std::string piece) override {
    // Tested before anything is stored, so a refused piece leaves no trace. With reads of 1 the
    // first piece is kept and the second gets false.
    if (sizes.size() >= reads_) co_return false;
    sizes.push_back(piece.size());
    const auto list = json::parse(piece);
    for (const auto& file : list.as_array()) uuids.emplace_back(file.at("file_uuid").as_string());
    co_return true;
  }
  // Its length is also the number of pieces accepted so far, which send compares with reads_.
  std::vector<std::size_t> sizes;
  std::vector<std::string> uuids;

 private:
  std::size_t reads_;
};

// Whether `uuids` are the first files of the answer, in order.
bool in_order(const std::vector<std::string>& uuids) {
  for (std::size_t i = 0; i < uuids.size(); ++i)
    if (uuids[i] != "u" + std::to_string(i)) return false;
  return true;
}

class ListStreamTest : public CommandTest {
 protected:
  // Blocks until the coroutine is done, so out may be a local of the test. An exception thrown
  // inside the coroutine, such as one from send, comes out of get().
  Expected<std::uint64_t, FetchError> stream(std::uint64_t asked, Pieces& out, std::uint64_t most = 0) {
    return asio::co_spawn(pool_, stream_files(settings_, asked, out, most), asio::use_future).get();
  }
};

TEST_F(ListStreamTest, PiecesArriveInOrderAndHostileAnswersAreCutKeepingWhatCame) {
  const std::string big = files_answer(6000);
  std::string cut_chunked = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // All 3000 items are complete but the object stays open, so the files can be delivered while the
  // answer still cannot end.
  const std::string start = files_answer(3000, ",");
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", start.size());
  // One chunk with its size in hex and no closing zero-length chunk, so the client has to keep
  // waiting for more.
  cut_chunked += size + start + "\r\n";
  const struct {
    const char* what;
    Reply reply;
    std::uint64_t asked;
    std::size_t reads;  // pieces the page takes before it stops reading
    // Empty means the call must succeed.
    std::optional<FailureKind> fails;
    // Equal bounds demand an exact count. With the long record at index 3000, only files 0 to 2999
    // can come before it, so the most is 3000.
    std::size_t least, most;  // files the page receives
  } cases[] = {
      {"a whole answer, in several pieces",
       {200, "application/json", big},
       1'000'000,
       std::string::npos,
       {},
       6000,
       6000},
      {"an answer cut halfway",
       {200, "application/json", big.substr(0, big.size() / 2), {}, Reply::Mode::close_mid_body},
       1'000'000,
       std::string::npos,
       FailureKind::bad_answer,
       1,
       5999},
      {"more files than asked for",
       {200, "application/json", big},
       2500,
       std::string::npos,
       FailureKind::too_large,
       2500,
       2500},
      {"a record over a sane size",
       {200, "application/json", files_answer(4000, "}", 3000)},
       1'000'000,
       std::string::npos,
       FailureKind::too_large,
       1,
       3000},
      {"a member past the values' budget",
       {200, "application/json", files_answer(10, R"(,"junk":")" + std::string(3 << 20, 'j') + R"("})")},
       1'000'000,
       std::string::npos,
       FailureKind::too_large,
       10,
       10},
      {"an answer that never ends",
       {200, "", cut_chunked, {}, Reply::Mode::raw_then_hang},
       1'000'000,
       std::string::npos,
       FailureKind::timeout,
       3000,
       3000},
      {"not JSON",
       {200, "application/json", R"({"files":[)" + file_item(0) + ",nope]}"},
       1'000'000,
       std::string::npos,
       FailureKind::bad_answer,
       1,
       1},
      {"a refused key",
       {401, "application/json", R"({"error":"bad key"})"},
       1'000'000,
       std::string::npos,
       FailureKind::refused_key,
       0,
       0},
      {"an access proxy's login page where the list was expected",
       {200, "text/html", "<html><title>Sign in</title></html>"},
       1'000'000,
       std::string::npos,
       FailureKind::web_page,
       0,
       0},
      {"a page that stops reading", {200, "application/json", big}, 1'000'000, 1, FailureKind::no_answer, 1, 5999},
  };
  // The server holds the unfinished answer open, so this limit is what ends that case.
  settings_.list_timeout = std::chrono::milliseconds(1500);
  for (const auto& c : cases) {
    answer(c.reply);
    Pieces pieces(c.reads);
    const auto outcome = stream(c.asked, pieces);
    if (c.fails) {
      ASSERT_FALSE(outcome) << c.what;
      EXPECT_EQ(outcome.error().kind, *c.fails) << c.what << ": " << outcome.error().text;
    } else {
      ASSERT_TRUE(outcome) << c.what << ": " << outcome.error().text;
      // On success the call returns the number of files it sent.
      EXPECT_EQ(*outcome, pieces.uuids.size()) << c.what;
    }
    EXPECT_GE(pieces.uuids.size(), c.least) << c.what;
    EXPECT_LE(pieces.uuids.size(), c.most) << c.what;
    EXPECT_TRUE(in_order(pieces.uuids)) << c.what;
    // The host holds one piece at a time, never the list.
    for (auto bytes : pieces.sizes) EXPECT_LE(bytes, list_piece_bytes + 2 * max_record_bytes) << c.what;
  }
  answer({200, "application/json", big});
  Pieces whole;
  ASSERT_TRUE(stream(1'000'000, whole));
  // Shows that the answer really is split; the size bound above says nothing about the number of
  // pieces.
  EXPECT_GT(whole.sizes.size(), 2u);
}

// Both failures are of the kind too_large, so only the text tells them apart.
TEST_F(ListStreamTest, TellsTooManyAndTooLargeApart) {
  answer({200, "application/json", files_answer(30)});
  Pieces pieces;
  auto outcome = stream(20, pieces);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text,
            "Request failed: the server's answer is too large (more than the 20 files asked for)");
  // Three files are well within the 20 asked for, so only the long name of file 1 can cause this
  // failure.
  answer({200, "application/json", files_answer(3, "}", 1)});
  outcome = stream(20, pieces);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text,
            "Request failed: the server's answer is too large (a file's record takes over 64 KiB)");
}

// A first page asked of a server that ignores the page size: its whole list
// comes in pieces, asked for as the page, and is cut only past what the
// page takes.
TEST_F(ListStreamTest, APageAskedOfAServerThatSendsAllTakesUpToTheMost) {
  answer({200, "application/json", files_answer(6000)});
  Pieces whole;
  const auto outcome = stream(500, whole, 1'000'000);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(*outcome, 6000u);
  EXPECT_EQ(whole.uuids.size(), 6000u);
  EXPECT_TRUE(in_order(whole.uuids));
  EXPECT_GT(whole.sizes.size(), 2u);
  // The request must carry the page of 500, not the larger most.
  const auto asked = server_.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().target.find("page_size=500"), std::string::npos) << asked.back().target;

  Pieces cut;
  // With most at 5000, the same 6000 files are cut after exactly 5000.
  const auto over = stream(500, cut, 5000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "Request failed: the server's answer is too large (more than the 5000 files asked for)");
  EXPECT_EQ(cut.uuids.size(), 5000u);
  EXPECT_TRUE(in_order(cut.uuids));

  // Never fewer than the page asked for.
  Pieces page;
  // Here most is 10, below the 5000 asked for, and the larger number holds: 5000 files arrive,
  // then the call fails because the server sends 6000.
  EXPECT_FALSE(stream(5000, page, 10));
  EXPECT_EQ(page.uuids.size(), 5000u);
}

}  // namespace
}  // namespace kestrova::client
