#include "base/sha256.h"

#include "base/hex.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>

namespace vesk {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256Hex(std::string_view{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(std::string_view{"abc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, IncrementalEqualsOneShot) {
  Sha256 hash;
  hash.update(std::string_view{"a"});
  hash.update(std::string_view{"bc"});
  EXPECT_EQ(hash.finishHex(), sha256Hex(std::string_view{"abc"}));
}

// A thread that hashed may end while the program ends, and let go of what the hash library keeps
// for it then: the library must not be cleaned up at exit. An exit handler registered before the
// first hash runs after any the library registers, and finds it whole.
void findsTheHashLibraryWholeInTheLastExitHandler() {
  // OpenSSL refuses to start again once it has been cleaned up.
  const bool whole = OPENSSL_init_crypto(0, nullptr) == 1 &&
                     sha256Hex(std::string_view{"abc"}) ==
                         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::_Exit(whole ? 0 : 3);
}

TEST(Sha256DeathTest, HashesWhileTheProgramEnds) {
  // A fresh program, in which nothing has hashed yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(findsTheHashLibraryWholeInTheLastExitHandler);
        Sha256 hash;
        hash.update(std::string_view{"abc"});
        hash.finish();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Hex, RoundTripAndRefusals) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x9f, 0xa0, 0xff};
  EXPECT_EQ(toHex(bytes), "009fa0ff");
  EXPECT_EQ(fromLowerHex("009fa0ff"), bytes);
  EXPECT_EQ(fromLowerHex("009FA0FF"), std::nullopt);  // upper case is not our form
  EXPECT_EQ(fromLowerHex("abc"), std::nullopt);
  EXPECT_EQ(fromLowerHex("zz"), std::nullopt);
  EXPECT_EQ(fromLowerHex("009fa0ff", 3), std::nullopt);
  EXPECT_TRUE(isLowerHex("009fa0ff", 8));
  EXPECT_FALSE(isLowerHex("009fa0f", 8));
}

TEST(Hex, EitherCase) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::uint8_t>> bytes;
  } cases[] = {
      {"0aFf", std::vector<std::uint8_t>{0x0a, 0xff}},
      {"", std::vector<std::uint8_t>{}},
      {"abc", std::nullopt},
      {"zz", std::nullopt},
      {"0g", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fromHex(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace vesk
