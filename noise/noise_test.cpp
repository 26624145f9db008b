/*
 * Plays both ends of the channel in one process and checks the bytes, the keys and the refusals.
 * The helpers wrap the C calls in vectors, and each test carries a message by hand from one side's
 * write to the other side's read. Ephemeral keys are passed in instead of drawn at random, so a
 * handshake gives the same bytes on each run. One test replays vectors from a JSON file; the
 * others use the keys fixed in Pair or a bare cipher state.
 */
#include "noise/noise.h"

#include "base/hex.h"
#include "tests/support/paths/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint8_t, 32>;

Bytes hex(const std::string& text) { return vesk::fromLowerHex(text).value(); }

// The text must decode to at most 32 bytes, because the copy does not check the room in out. A
// shorter one leaves zeros at the end.
Key key(const std::string& text) {
  Key out{};
  const Bytes bytes = hex(text);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

Key publicOf(const Key& priv) {
  Key out{};
  vesk_noise_public_key(out.data(), priv.data());
  return out;
}

// Going through a string drops the literal's closing zero byte, which leaves the 20 bytes that the
// header's length constant names.
Bytes prologue() {
  const std::string text = VESK_NOISE_PROLOGUE;
  return Bytes(text.begin(), text.end());
}

// An empty result means a refusal; it cannot be mistaken for a message, which has at least 48
// bytes.
Bytes write(vesk_noise_handshake& hs, const Key& ephemeral, const Bytes& payload) {
  Bytes out(payload.size() + 48);
  const int32_t n =
      vesk_noise_write_message(&hs, ephemeral.data(), payload.data(), payload.size(), out.data(), out.size());
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

// A message under 48 bytes gets an empty buffer instead of a size that wraps around, and is left
// for the read to refuse.
int32_t read(vesk_noise_handshake& hs, const Bytes& message, Bytes& payload) {
  payload.assign(message.size() >= 48 ? message.size() - 48 : 0, 0);
  return vesk_noise_read_message(&hs, message.data(), message.size(), payload.data(), payload.size());
}

// Empty means refused here too, since even an empty plaintext seals to a 16-byte tag.
Bytes seal(vesk_noise_cipher& cs, const Bytes& plain) {
  Bytes out(plain.size() + 16);
  if (vesk_noise_encrypt(&cs, plain.data(), plain.size(), out.data()) != 0) return {};
  return out;
}

// Replays the published KK vector: fixed static and ephemeral keys give exact bytes.
TEST(Noise, ReplaysThePublicVectorByteForByte) {
  const auto path = std::filesystem::path(vesk::test::sharedDir()) / "testdata" / "noise-kk-vectors.json";
  std::ifstream file(path);
  // Without the vector file the test is skipped, not failed, so only a run that has the file
  // checks the exact bytes.
  if (!file) GTEST_SKIP() << "no test vectors at " << path;
  const auto doc = nlohmann::json::parse(file);
  for (const auto& v : doc["vectors"]) {
    ASSERT_EQ(v["protocol_name"], "Noise_KK_25519_ChaChaPoly_BLAKE2b");
    const Bytes initPrologue = hex(v["init_prologue"]);
    const Bytes respPrologue = hex(v["resp_prologue"]);
    vesk_noise_handshake init{}, resp{};
    vesk_noise_init(&init, 1, initPrologue.data(), initPrologue.size(), key(v["init_static"]).data(),
                    key(v["init_remote_static"]).data());
    vesk_noise_init(&resp, 0, respPrologue.data(), respPrologue.size(), key(v["resp_static"]).data(),
                    key(v["resp_remote_static"]).data());
    const auto& messages = v["messages"];
    Bytes payload;

    const Bytes m1 = write(init, key(v["init_ephemeral"]), hex(messages[0]["payload"]));
    EXPECT_EQ(vesk::toHex(m1), messages[0]["ciphertext"]);
    ASSERT_GE(read(resp, m1, payload), 0);
    EXPECT_EQ(vesk::toHex(payload), messages[0]["payload"]);

    const Bytes m2 = write(resp, key(v["resp_ephemeral"]), hex(messages[1]["payload"]));
    EXPECT_EQ(vesk::toHex(m2), messages[1]["ciphertext"]);
    ASSERT_GE(read(init, m2, payload), 0);
    EXPECT_EQ(vesk::toHex(payload), messages[1]["payload"]);
    // Equal hashes show that both ends mixed the same bytes in the same order; split leaves h in
    // place.
    EXPECT_EQ(vesk::toHex(init.h), v["handshake_hash"]);
    EXPECT_EQ(vesk::toHex(resp.h), v["handshake_hash"]);

    vesk_noise_cipher initSend{}, initRecv{}, respSend{}, respRecv{};
    ASSERT_EQ(vesk_noise_split(&init, &initSend, &initRecv), 0);
    ASSERT_EQ(vesk_noise_split(&resp, &respSend, &respRecv), 0);
    // Messages 0 and 1 were the handshake. From 2 on the sides take turns, each direction with its
    // own counter: message 2 is sealed by initSend with n = 0, message 3 by respSend also with n =
    // 0, and message 4 by initSend with n = 1.
    for (size_t i = 2; i < messages.size(); ++i) {
      const bool fromInitiator = i % 2 == 0;
      vesk_noise_cipher& sender = fromInitiator ? initSend : respSend;
      vesk_noise_cipher& receiver = fromInitiator ? respRecv : initRecv;
      const Bytes sealed = seal(sender, hex(messages[i]["payload"]));
      EXPECT_EQ(vesk::toHex(sealed), messages[i]["ciphertext"]) << "message " << i;
      Bytes opened(sealed.size() - 16);
      ASSERT_EQ(vesk_noise_decrypt(&receiver, sealed.data(), sealed.size(), opened.data()),
                static_cast<int32_t>(opened.size()));
      EXPECT_EQ(vesk::toHex(opened), messages[i]["payload"]);
    }
  }
}

// Both ends of one handshake, ready for message 1 and matching by default. The arguments change
// only what the responder is set up with, so a mismatch case differs in one thing. The keys are
// member initialisers and therefore exist before the constructor body uses them.
struct Pair {
  Key initStatic = key("e61ef9919cde45dd5f82166404bd08e38bceb5dfdfded0a34c8df7ed542214d1");
  Key respStatic = key("4a3acbfdb163dec651dfa3194dece676d437029c62a408b4c5ea9114246e4893");
  Key initEphemeral = key("893e28b9dc6ca8d611ab664754b8ceb7bac5117349a4439a6b0569da977c464a");
  Key respEphemeral = key("bbdb4cdbd309f1a1f2e1456967fe288cadd6f712d65dc7b7793d5e63da6b375b");
  vesk_noise_handshake init{}, resp{};

  explicit Pair(Bytes respPrologue = prologue(), std::optional<Key> respKnowsInit = std::nullopt) {
    const Bytes p = prologue();
    vesk_noise_init(&init, 1, p.data(), p.size(), initStatic.data(), publicOf(respStatic).data());
    vesk_noise_init(&resp, 0, respPrologue.data(), respPrologue.size(), respStatic.data(),
                    respKnowsInit.value_or(publicOf(initStatic)).data());
  }
};

// Compares the whole structure, so a single key byte left behind fails the test; only step may
// differ from zero.
bool wiped(const vesk_noise_handshake& hs) {
  vesk_noise_handshake zero{};
  zero.step = -1;
  return std::memcmp(&hs, &zero, sizeof hs) == 0;
}

TEST(Noise, EmptyPayloadHandshakeSplitsIntoMatchingKeys) {
  Pair pair;
  const Bytes m1 = write(pair.init, pair.initEphemeral, {});
  ASSERT_EQ(m1.size(), 48u);
  Bytes payload;
  ASSERT_EQ(read(pair.resp, m1, payload), 0);
  const Bytes m2 = write(pair.resp, pair.respEphemeral, {});
  // A 48-byte message carries no payload, so a null buffer of capacity 0 is enough.
  ASSERT_EQ(vesk_noise_read_message(&pair.init, m2.data(), m2.size(), nullptr, 0), 0);

  vesk_noise_cipher is{}, ir{}, rs{}, rr{};
  ASSERT_EQ(vesk_noise_split(&pair.init, &is, &ir), 0);
  ASSERT_EQ(vesk_noise_split(&pair.resp, &rs, &rr), 0);
  EXPECT_EQ(0, std::memcmp(is.k, rr.k, 32));
  EXPECT_EQ(0, std::memcmp(ir.k, rs.k, 32));
  EXPECT_EQ(pair.init.step, 3);

  const Bytes sealed = seal(is, {1, 2, 3});
  Bytes tampered = sealed;
  // One flipped ciphertext bit must fail the tag check. The untouched record then opens with the
  // same nonce, which it could not do if the failure had moved the counter.
  tampered[1] ^= 1;
  Bytes out(3);
  EXPECT_EQ(vesk_noise_decrypt(&rr, tampered.data(), tampered.size(), out.data()), -1);
  EXPECT_EQ(rr.n, 0u) << "a failed open keeps the nonce";
  EXPECT_EQ(vesk_noise_decrypt(&rr, sealed.data(), sealed.size(), out.data()), 3);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  EXPECT_EQ(rr.n, 1u);
}

TEST(Noise, MismatchedSetUpFailsTheFirstReadAndWipesTheState) {
  const std::string otherText = "vesk-sync-channel/v2";
  const Bytes otherPrologue(otherText.begin(), otherText.end());
  // In both cases the two sides already disagree on h after init. Writing message 1 still
  // succeeds, because the initiator cannot see the mismatch; the responder's tag check finds it.
  const struct {
    const char* name;
    Pair pair;
  } cases[] = {
      {"different prologue", Pair(otherPrologue)},
      {"wrong remote static key", Pair(prologue(), publicOf(key(std::string(64, '7'))))},
  };
  for (const auto& c : cases) {
    Pair pair = c.pair;
    const Bytes m1 = write(pair.init, pair.initEphemeral, {});
    Bytes payload;
    EXPECT_EQ(read(pair.resp, m1, payload), -1) << c.name;
    EXPECT_TRUE(wiped(pair.resp)) << c.name;
  }
}

TEST(Noise, RefusesMessagesOfTheWrongSizeOrStep) {
  {
    Pair pair;
    const Bytes m1 = write(pair.init, pair.initEphemeral, {});
    // The first write moved the initiator to step 1, and it writes only at step 0. Split below is
    // refused as well, since it needs step 2.
    EXPECT_TRUE(write(pair.init, pair.initEphemeral, {}).empty()) << "message 1 twice";
    EXPECT_EQ(pair.init.step, 1) << "a refused write changes nothing";
    vesk_noise_cipher a{}, b{};
    EXPECT_EQ(vesk_noise_split(&pair.init, &a, &b), -1);
    EXPECT_EQ(a.has, 0);
  }
  // 47 bytes is one short of the smallest message. 49 passes the length check but would carry one
  // payload byte, more than the capacity of 0, so it is refused before any decryption.
  for (const size_t length : {size_t{47}, size_t{49}}) {
    Pair pair;
    Bytes message = write(pair.init, pair.initEphemeral, {});
    message.resize(length, 0);
    EXPECT_EQ(vesk_noise_read_message(&pair.resp, message.data(), message.size(), nullptr, 0), -1) << length;
    EXPECT_TRUE(wiped(pair.resp)) << length;
  }
}

TEST(Noise, TransportRecordLimits) {
  vesk_noise_cipher cs{};
  Bytes out(65536);
  Bytes plain(65520);
  EXPECT_EQ(vesk_noise_encrypt(&cs, plain.data(), 1, out.data()), -1) << "no key yet";
  cs.has = 1;
  EXPECT_EQ(vesk_noise_encrypt(&cs, plain.data(), 65519, out.data()), 0);
  EXPECT_EQ(vesk_noise_encrypt(&cs, plain.data(), 65520, out.data()), -1);
  EXPECT_EQ(vesk_noise_encrypt(&cs, plain.data(), 0, out.data()), 0);
  // Two of the four calls sealed a record, the empty plaintext among them; the refused ones left
  // the counter alone.
  EXPECT_EQ(cs.n, 2u);
  cs.n = UINT64_MAX;
  EXPECT_EQ(vesk_noise_encrypt(&cs, plain.data(), 1, out.data()), -1);
  // 16 bytes is a valid record length, so only the used-up counter can refuse this one. With the
  // counter back at 0 below, 15 bytes fails for being shorter than a tag.
  EXPECT_EQ(vesk_noise_decrypt(&cs, out.data(), 16, plain.data()), -1);
  cs.n = 0;
  EXPECT_EQ(vesk_noise_decrypt(&cs, out.data(), 15, plain.data()), -1);
}

}  // namespace
