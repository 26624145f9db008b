#pragma once

#include "vesk/core/run_on.h"
#include "vesk/preparation/page_bitmap.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace vesk::preparation {

// Draws pack pages exactly as a reader does, through the reader's own pack code. That code
// keeps one open pack for the whole process and is not re-entrant, so there is one renderer,
// with one thread, and every question about a pack is asked in a turn that opens it first:
// no other caller can open another pack between a caller's open and its drawing.
class PackRenderer {
 public:
  // Why a pack didn't open; the window that opens it words it for the person.
  class OpenError : public std::exception {
   public:
    enum class Kind { missing, notAPack, version, fontSet, geometry, damaged, unknown };
    // The kind of one of the pack reader's open codes (1 to 6, anything else unknown).
    explicit OpenError(std::int32_t code);
    Kind kind() const { return kind_; }
    std::int32_t code() const { return code_; }
    const char* what() const noexcept override { return what_.c_str(); }
    bool operator==(const OpenError& other) const {
      return kind_ == other.kind_ && (kind_ != Kind::unknown || code_ == other.code_);
    }

   private:
    Kind kind_;
    std::int32_t code_;
    std::string what_;
  };

  // The open pack, inside one turn. Layouts and pages count from 0; questions about a layout or
  // page that doesn't exist answer 0, the empty text, none, or (pageFlag) true, and never throw.
  class Pages {
   public:
    std::int64_t width() const;
    std::int64_t height() const;
    std::int64_t pageCount(int layout, bool notes) const;
    std::int64_t page(int layout, std::uint64_t anchor) const;  // the body page holding a text position
    std::uint64_t pagePosition(int layout, int page) const;
    QString pageText(int layout, int page) const;
    // The "no footer" flag, bit 2 of the page's flags; a page that doesn't exist reads as flagged.
    bool pageFlag(int layout, int page) const;
    std::int32_t pageWeight(int layout, int page) const;
    // A body page (with its footer when asked), or with `notes` a note page.
    std::optional<PageBitmap> render(int layout, int page, bool notes, bool footer) const;

   private:
    friend class PackRenderer;
    explicit Pages(const PackRenderer& renderer) : renderer_(renderer) {}
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    const std::uint8_t* data() const;
    std::uint32_t length() const;
    const PackRenderer& renderer_;
  };

  static PackRenderer& shared();

  // Opens `pack` (at no cost when `id`, its SHA-256, is the pack open) and runs `work` on it on
  // the renderer's thread; the next caller's turn starts after `work` returns. Throws OpenError,
  // or what `work` throws.
  template <class Work>
  auto withPack(QByteArray pack, QString id, Work work) -> Answer<std::invoke_result_t<Work&, Pages&>>;

  // The width and height of the pack's screen. Throws OpenError.
  QCoro::Task<std::pair<std::int64_t, std::int64_t>> open(QByteArray pack, QString id);

 private:
  PackRenderer();
  // On the renderer's thread: the start of a turn.
  void openHere(const QByteArray& pack, const QString& id);

  // Touched only on the renderer's thread.
  QByteArray buffer_;  // the open pack's bytes, shared with nobody who may change them
  std::optional<QString> loadedId_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  QThreadPool thread_;
};

template <class Work>
auto PackRenderer::withPack(QByteArray pack, QString id, Work work) -> Answer<std::invoke_result_t<Work&, Pages&>> {
  return runOn(thread_, [this, pack = std::move(pack), id = std::move(id), work = std::move(work)]() mutable {
    openHere(pack, id);
    Pages pages(*this);
    return work(pages);
  });
}

}  // namespace vesk::preparation
