/*
 * Feeds the decoder JSON text from small helpers, which build lines that the tests alter at chosen
 * points. Accepted input is compared by its fields, and refused input by the exact message, which
 * shows the group of checks that caught it. The line limit is tried on both sides, at 1800 bytes
 * and just above. The last test saves a log cursor as JSON, loads it back and refuses incomplete
 * or out-of-range forms.
 */
#include "vesk/links/state_decoder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk::links {
namespace {

const std::string kBookId = "0123456789abcdef";
// 16 + 48 = 64 digits, the same source that position() builds for the default book.
const std::string source = kBookId + std::string(48, 'e');

// The extra fields go last because the JSON parser keeps the later value of a repeated key: an
// extra family of 2 replaces the 0 written earlier.
std::string position(const std::string& extra = "", const std::string& bookID = kBookId) {
  return R"({"book":")" + bookID +
         R"(","type":"position","anchor":"00000000000000aa","generation":3,"family":0,)"
         R"("size":1,"progress":42,"bookmarks":["00000000000000ab"],"source":")" +
         bookID + std::string(48, 'e') + R"(","fingerprint":77,"exists":true)" + extra + "}";
}

// Adds the book and the braces. The caller must add the newline, since a slice that doesn't end in
// one is refused.
std::string event(const std::string& fields) { return R"({"book":")" + kBookId + R"(",)" + fields + "}"; }

StateDecoder::Result decode(const std::string& text) {
  return StateDecoder::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Catches the decoder's own failure and returns its message. Any other exception leaves the
// function and fails the test.
std::string failure(const std::string& text) {
  try {
    decode(text);
  } catch (const StateDecoder::Failure& f) {
    return f.message;
  }
  return "";
}

TEST(StateDecoder, DecodesEveryKindAndCountsEventBytes) {
  // 7.0 has no fraction, so it must load as sequence number 7.
  const std::string bookmark =
      event(R"("type":"bookmark","seq":7.0,"anchor":"00000000000000bb","epoch":"0102030405060708")");
  const std::string passage = event(
      R"("type":"passage","seq":8,"start":"0000000000000001","end":"0000000000000001","quote":"Ça va 👍","prefix":"x")");
  const auto result = decode("\n" + position(R"(,"interaction":5,"read_at":1700000000)") + "\n\n" + bookmark +
                             "\n" + passage + "\n");
  ASSERT_EQ(result.events.size(), 3u);
  EXPECT_EQ(result.coveredBytes, bookmark.size() + 1 + passage.size() + 1)
      << "positions and blank lines add nothing";
  const ReaderEvent& p = result.events[0];
  EXPECT_EQ(p.kind, ReaderEvent::Kind::position);
  // The event keeps its line byte for byte, without the newline.
  EXPECT_EQ(p.line, position(R"(,"interaction":5,"read_at":1700000000)"));
  EXPECT_EQ(p.generation, 3u);
  EXPECT_EQ(p.bookmarks, std::vector<std::string>{"00000000000000ab"});
  EXPECT_EQ(p.source, source);
  EXPECT_EQ(p.interaction, 5u);
  EXPECT_EQ(p.readAt, 1700000000u);
  EXPECT_EQ(result.events[1].seq, 7u);
  EXPECT_EQ(result.events[1].epoch, "0102030405060708");
  EXPECT_EQ(result.events[2].kind, ReaderEvent::Kind::passage);
  EXPECT_EQ(result.events[2].quote, "Ça va 👍");
  EXPECT_FALSE(result.events[2].suffix);

  EXPECT_TRUE(decode("").events.empty());
  EXPECT_EQ(decode("\n\n\n").coveredBytes, 0u);
}

TEST(StateDecoder, RefusesEveryBrokenRuleWithItsSentence) {
  const std::string ok = event(R"("type":"bookmark","seq":1,"anchor":"00000000000000bb")");
  // The brace that event() adds falls inside the open pad string, so this text is still an
  // unfinished object.
  std::string longLine = event(R"("type":"bookmark","seq":1,"anchor":"00000000000000bb","pad":")");
  // Two bytes are kept back for the closing quote and brace, which makes exactly 1800. The refused
  // case below swaps those two for four and reaches 1802.
  const std::string exactLine = longLine + std::string(1800 - longLine.size() - 2, 'x') + "\"}";
  // Some cases also fix the order of the checks: a highlight without seq fails on the sequence,
  // one with seq 1 on its type. The source of 64 e's is valid hexadecimal but doesn't begin with
  // the book.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"\xff\n", "The reader's state isn't UTF-8."},
      {"\xed\xa0\x80\n", "The reader's state isn't UTF-8."},
      {ok, "The reader's snapshot ends in an incomplete event."},
      {exactLine.substr(0, exactLine.size() - 2) + "xx\"}\n", "A reader event exceeds the line limit."},
      {"[1,2]\n", "Invalid reader event identity."},
      {"not json\n", "Invalid reader event identity."},
      {R"({"book":"0123456789ABCDEF","type":"bookmark","seq":1,"anchor":"00000000000000bb"})"
       "\n",
       "Invalid reader event identity."},
      {event(R"("type":"bookmark","seq":0,"anchor":"00000000000000bb")") + "\n",
       "Invalid reader event sequence."},
      {event(R"("type":"bookmark","seq":4294967296,"anchor":"00000000000000bb")") + "\n",
       "Invalid reader event sequence."},
      {event(R"("type":"bookmark","seq":-1,"anchor":"00000000000000bb")") + "\n",
       "Invalid reader event sequence."},
      {event(R"("type":"bookmark","seq":2.5,"anchor":"00000000000000bb")") + "\n",
       "Invalid reader event sequence."},
      {event(R"("type":"bookmark","seq":true,"anchor":"00000000000000bb")") + "\n",
       "Invalid reader event sequence."},
      {event(R"("type":"bookmark","seq":1,"epoch":"short","anchor":"00000000000000bb")") + "\n",
       "Invalid reader event sequence."},
      {event(R"("type":"highlight")") + "\n", "Invalid reader event sequence."},
      {event(R"("type":"highlight","seq":1)") + "\n", "Invalid reader annotation."},
      {event(R"("type":"bookmark","seq":1,"anchor":"00000000000000BB")") + "\n",
       "Invalid reader annotation."},
      {event(R"("type":"passage","seq":1,"start":"0000000000000002","end":"0000000000000001","quote":"q")") +
           "\n",
       "Invalid reader passage."},
      {event(R"("type":"passage","seq":1,"start":"0000000000000001","end":"0000000000000002","quote":")" +
             std::string(201, 'q') + "\"") +
           "\n",
       "Invalid reader passage."},
      {event(
           R"("type":"passage","seq":1,"start":"0000000000000001","end":"0000000000000002","quote":"q","prefix":1)") +
           "\n",
       "Invalid reader passage."},
      {event(
           R"("type":"passage","seq":1,"start":"0000000000000001","end":"0000000000000002","quote":"q","prefix":")" +
           std::string(33, 'p') + "\"") +
           "\n",
       "Invalid reader passage."},
      {position(R"(,"family":2)") + "\n", "Invalid reader position."},
      {position(R"(,"anchor":"00000000000000AA")") + "\n", "Invalid reader position."},
      {position(R"(,"bookmarks":["00000000000000ab","00000000000000ab"])") + "\n",
       "Invalid reader position."},
      {position(R"(,"exists":false)") + "\n", "Invalid reader position baseline."},
      {position(R"(,"source":")" + std::string(64, 'e') + "\"") + "\n", "Invalid reader position baseline."},
      {position(R"(,"interaction":null)") + "\n", "Invalid reader position baseline."},
      {position() + "\n" + position() + "\n", "Duplicate reader positions."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;

  // A line of exactly 1800 bytes is decoded.
  EXPECT_EQ(decode(exactLine + "\n").coveredBytes, 1801u);
  // Quotes count what a person sees: 200 accented letters or emoji pass.
  std::string quote;
  // Two characters a turn make 200. They take 6 bytes a turn, 600 in all, so a limit counted in
  // bytes would refuse them.
  for (int i = 0; i < 100; ++i) quote += "é👍";
  EXPECT_EQ(
      failure(
          event(R"("type":"passage","seq":1,"start":"0000000000000001","end":"0000000000000001","quote":")" +
                quote + "\"") +
          "\n"),
      "");
  // A position without its baseline held is valid when both numbers are 0.
  std::string unheld = position(R"(,"exists":false)");
  // 14 and 16 are the lengths of the replaced texts and must change with them. The added exists
  // field overrides the true that position() writes.
  unheld.replace(unheld.find(R"("generation":3)"), 14, R"("generation":0)");
  unheld.replace(unheld.find(R"("fingerprint":77)"), 16, R"("fingerprint":0)");
  EXPECT_EQ(failure(unheld + "\n"), "");
}

TEST(LogCursor, SavedWithEpochAndOffsetAndLoadedOnlyWhole) {
  // The offset is the largest 32-bit value; one more is refused below.
  const LogCursor cursor{"00000000000000a1", 4'294'967'295u};
  const nlohmann::json saved = cursor;
  // The library sorts object keys by default, so epoch comes before offset whatever order to_json
  // uses.
  EXPECT_EQ(saved.dump(), R"({"epoch":"00000000000000a1","offset":4294967295})");
  EXPECT_EQ(saved.get<LogCursor>(), cursor);
  // The forms lack one field or the other, hold an offset below 0 or past 32 bits, or give the
  // epoch as a number. The base exception type covers both missing keys and wrong types.
  for (const char* broken : {R"({"epoch":"00000000000000a1"})", R"({"offset":3})",
                             R"({"epoch":"00000000000000a1","offset":-3})",
                             R"({"epoch":"00000000000000a1","offset":4294967296})",
                             R"({"epoch":7,"offset":3})"}) {
    EXPECT_THROW(nlohmann::json::parse(broken).get<LogCursor>(), nlohmann::json::exception) << broken;
  }
}

}  // namespace
}  // namespace vesk::links
