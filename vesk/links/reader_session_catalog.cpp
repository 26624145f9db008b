/*
 * Replaces the reader's catalog with a new generation of entries. writeCatalog first lets
 * checkCatalog refuse a bad list, then packs the entries into one body of fixed-size records.
 * Without the transactions feature the body travels in a single request; with it, a begin header,
 * data slices from the reader's resume offset and a commit follow in that order, tied together by
 * one token. Both routes end by comparing the generation in the reply. The capabilities from HELLO
 * must already be held.
 */
#include "base/crc32.h"
#include "base/hex.h"
#include "base/little_endian.h"
#include "vesk/links/reader_session.h"

#include <sys/random.h>

#include <algorithm>

namespace vesk::links {

namespace {

// One record is 16 id digits, 4 bytes of size, 32 bytes of hash, the sent flag and a zero byte: 16
// + 4 + 32 + 1 + 1 = 54. The limit in checkCatalog depends on this sum, so it must match what
// writeCatalog appends.
constexpr std::size_t entrySize = 54;
constexpr std::size_t tokenBytes = 16;

ProtocolFailure needsReconciliation() {
  return ProtocolFailure::malformed("The catalog activation needs reconciliation.");
}

Bytes freshToken() {
  Bytes token(tokenBytes);
  std::size_t at = 0;
  // getrandom may fill less than was asked for, so the loop advances by what arrived and requests
  // the remainder.
  while (at < token.size()) {
    const ssize_t n = getrandom(token.data() + at, token.size() - at, 0);
    if (n > 0) at += static_cast<std::size_t>(n);
  }
  return token;
}

}  // namespace

void ReaderSession::checkCatalog(std::uint32_t generation, const std::vector<CatalogEntry>& entries) const {
  if (!caps_) throw ProtocolFailure::malformed("HELLO first.");
  const auto& features = caps_->features;
  const bool transactions = caps_->hasFeature(ReaderCapabilities::Features::catalogTransactions);
  std::size_t limit;
  if (transactions) {
    limit = static_cast<std::size_t>(std::min<std::int64_t>(features->maxBooks, 128));
  } else {
    // Generation and count take 6 bytes, so a 4112-byte payload holds (4112 - 6) / 54 = 76
    // entries.
    limit = std::min<std::size_t>(static_cast<std::size_t>(caps_->maxPayload - 6) / entrySize, 128);
    if (features) limit = std::min(limit, static_cast<std::size_t>(features->maxBooks));
  }
  if (entries.size() > limit) {
    throw ProtocolFailure::malformed("The catalog limit is " + std::to_string(limit) + "; " +
                                         std::to_string(entries.size()) + " entries cannot be sent safely.",
                                     10);
  }
  // Identities and hashes become payload bytes: only exact lower-case hexadecimal.
  std::set<QString> ids;
  for (const auto& entry : entries) {
    if (!isLowerHexText(entry.id, 16) || !isLowerHexText(entry.hash, 64) || entry.size == 0 ||
        !ids.insert(entry.id).second) {
      throw ProtocolFailure::malformed("The catalog contains an invalid or ambiguous entry.");
    }
  }
  // Zero would make the previous generation in the begin header, generation - 1, wrap to
  // 4294967295.
  if (generation == 0) throw ProtocolFailure::malformed("The catalog generation cannot advance.", 7);
}

QCoro::Task<std::uint32_t> ReaderSession::writeCatalog(std::uint32_t generation,
                                                       std::vector<CatalogEntry> entries,
                                                       std::set<QString> sent,
                                                       std::optional<std::string> token) {
  checkCatalog(generation, entries);
  const auto& features = caps_->features;
  const bool transactions = caps_->hasFeature(ReaderCapabilities::Features::catalogTransactions);
  if (token && !isLowerHexText(*token, 2 * tokenBytes)) {
    throw ProtocolFailure::malformed("The catalog transaction token is invalid.");
  }
  // With a caller's token the same entries must give the same body in whatever order they come, or
  // the CRC in the begin header would differ between attempts.
  if (token)
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });

  Bytes body;
  body.reserve(6 + entrySize * entries.size());
  appendLE32(body, generation);
  appendLE16(body, static_cast<std::uint16_t>(entries.size()));
  for (const auto& entry : entries) {
    append(body, entry.id);
    appendLE32(body, entry.size);
    append(body, *vesk::fromLowerHex(entry.hash.toStdString(), 32));
    body.push_back(sent.contains(entry.hash) ? 1 : 0);
    body.push_back(0);
  }

  if (!transactions) {
    auto asking = request(RequestKind::writeCatalog, std::move(body));
    const Bytes reply = co_await std::move(asking);
    if (reply.size() != 4 || loadLE32(reply.data()) != generation) throw needsReconciliation();
    co_return generation;
  }

  const Bytes transaction = token ? *vesk::fromLowerHex(*token, tokenBytes) : freshToken();
  Bytes header = transaction;
  appendLE32(header, generation - 1);
  appendLE32(header, generation);
  appendLE16(header, static_cast<std::uint16_t>(entries.size()));
  appendLE16(header, 0);
  appendLE32(header, vesk::crc32(body));
  auto asking2 = request(RequestKind::catalogBegin, std::move(header));
  const Bytes resume = co_await std::move(asking2);
  // An offset equal to the body size is valid: the loop sends nothing and the commit follows
  // directly.
  if (resume.size() != 4 || loadLE32(resume.data()) > body.size()) {
    throw ProtocolFailure::malformed("The reader returned an invalid catalog resume point.");
  }
  // Each data request spends 20 bytes on token and offset; 4112 - 20 = 4092 is then below a
  // maxChunk of 4096.
  const std::size_t slice = static_cast<std::size_t>(std::min(caps_->maxPayload - 20, features->maxChunk));
  for (std::size_t at = loadLE32(resume.data()); at < body.size();) {
    const std::size_t length = std::min(slice, body.size() - at);
    Bytes data = transaction;
    appendLE32(data, static_cast<std::uint32_t>(at));
    append(data, std::span(body).subspan(at, length));
    auto asking3 = request(RequestKind::catalogData, std::move(data));
    const Bytes held = co_await std::move(asking3);
    at += length;
    // The reader must confirm exactly the bytes sent so far; after a shorter prefix the next slice
    // would leave a gap.
    if (held.size() != 4 || loadLE32(held.data()) != at) {
      throw ProtocolFailure::malformed("The reader did not retain the expected catalog prefix.");
    }
  }
  auto asking4 = request(RequestKind::catalogCommit, transaction);
  const Bytes reply = co_await std::move(asking4);
  if (reply.size() != 4 || loadLE32(reply.data()) != generation) throw needsReconciliation();
  co_return generation;
}

}  // namespace vesk::links
