#include "vesk/preparation/pack_renderer.h"

#include "renderer/vesk_pack.h"

#include <pthread.h>

#include <array>

namespace vesk::preparation {

namespace {

constexpr std::size_t textBufferSize = 16384;

PackRenderer::OpenError::Kind kindOf(std::int32_t code) {
  using Kind = PackRenderer::OpenError::Kind;
  switch (code) {
    case 1:
      return Kind::missing;
    case 2:
      return Kind::notAPack;
    case 3:
      return Kind::version;
    case 4:
      return Kind::fontSet;
    case 5:
      return Kind::geometry;
    case 6:
      return Kind::damaged;
    default:
      return Kind::unknown;
  }
}

}  // namespace

PackRenderer::OpenError::OpenError(std::int32_t code)
    : kind_(kindOf(code)),
      code_(code),
      what_("The pack couldn’t be opened (code " + std::to_string(code) + ").") {}

PackRenderer& PackRenderer::shared() {
  // Never destroyed: its thread may still be drawing while static objects go at exit.
  static PackRenderer* renderer = new PackRenderer();
  return *renderer;
}

PackRenderer::PackRenderer() {
  thread_.setMaxThreadCount(1);
  thread_.setExpiryTimeout(-1);
  thread_.setObjectName(QStringLiteral("vesk.renderer"));
}

QCoro::Task<std::pair<std::int64_t, std::int64_t>> PackRenderer::open(QByteArray pack, QString id) {
  auto opening = withPack(std::move(pack), std::move(id),
                          [](Pages& pages) { return std::pair(pages.width(), pages.height()); });
  const auto size = co_await std::move(opening);
  co_return size;
}

void PackRenderer::openHere(const QByteArray& pack, const QString& id) {
  // Not QThread::setObjectName: the pool's thread object may belong to a thread since ended.
  pthread_setname_np(pthread_self(), "vesk.renderer");
  if (loadedId_ == id && !buffer_.isNull()) return;
  // Held, not copied: QByteArray's bytes never change under a holder, a writer gets its own.
  buffer_ = pack;
  loadedId_ = id;
  std::uint32_t width = 0, height = 0;
  const std::int32_t result = vesk_pack_open(reinterpret_cast<const std::uint8_t*>(buffer_.constData()),
                                             static_cast<std::uint32_t>(buffer_.size()), &width, &height);
  if (result == 0) {
    width_ = width;
    height_ = height;
    return;
  }
  width_ = height_ = 0;
  loadedId_.reset();
  throw OpenError(result);
}

const std::uint8_t* PackRenderer::Pages::data() const {
  return reinterpret_cast<const std::uint8_t*>(renderer_.buffer_.constData());
}

std::uint32_t PackRenderer::Pages::length() const {
  return static_cast<std::uint32_t>(renderer_.buffer_.size());
}

std::int64_t PackRenderer::Pages::width() const { return renderer_.width_; }

std::int64_t PackRenderer::Pages::height() const { return renderer_.height_; }

std::int64_t PackRenderer::Pages::pageCount(int layout, bool notes) const {
  return vesk_pack_page_count(data(), length(), layout, notes ? 1 : 0);
}

std::int64_t PackRenderer::Pages::page(int layout, std::uint64_t anchor) const {
  return vesk_pack_page_for_position(data(), length(), layout, anchor);
}

std::uint64_t PackRenderer::Pages::pagePosition(int layout, int page) const {
  return vesk_pack_page_position(data(), length(), layout, page);
}

QString PackRenderer::Pages::pageText(int layout, int page) const {
  std::array<char, textBufferSize> text{};
  const std::int32_t written = vesk_pack_page_text(data(), length(), layout, page, text.data(),
                                                   static_cast<std::uint32_t>(text.size()));
  if (written <= 0) return {};
  return QString::fromUtf8(text.data(), std::min<qsizetype>(written, text.size() - 1));
}

bool PackRenderer::Pages::pageFlag(int layout, int page) const {
  return (static_cast<std::uint32_t>(vesk_pack_page_flags(data(), length(), layout, page)) >> 2) & 1;
}

std::int32_t PackRenderer::Pages::pageWeight(int layout, int page) const {
  return static_cast<std::int32_t>(vesk_pack_page_weight(data(), length(), layout, page));
}

std::optional<PageBitmap> PackRenderer::Pages::render(int layout, int page, bool notes, bool footer) const {
  const std::int64_t w = width(), h = height();
  if (w < 1 || h < 1) return std::nullopt;
  PageBitmap bitmap{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>((w + 7) / 8 * h)),
                    QUuid::createUuid()};
  const std::int32_t result =
      vesk_pack_render_page(data(), length(), layout, page, notes ? 1 : 0, footer ? 1 : 0, bitmap.bits.data(),
                            static_cast<std::uint32_t>(bitmap.bits.size()));
  if (result != 0) return std::nullopt;
  return bitmap;
}

}  // namespace vesk::preparation
