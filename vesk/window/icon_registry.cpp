#include "vesk/window/icon_registry.h"

#include "vesk/window/appearance.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <map>

namespace vesk::window::icons {

namespace {

// 16 × 16 drawings; strokes and fills are black and tinted when drawn.
#define STROKE "fill='none' stroke='#000' stroke-width='1.4' stroke-linecap='round' stroke-linejoin='round'"
const std::map<QString, const char*>& drawings() {
  static const std::map<QString, const char*> table{
      {"info.circle", "<circle cx='8' cy='8' r='6.6' " STROKE "/><path d='M8 7.2v4.2' " STROKE
                      "/><circle cx='8' cy='4.9' r='0.95'/>"},
      {"checkmark", "<path d='M3.2 8.6l3 3 6.6-7' " STROKE "/>"},
      {"checkmark.circle", "<circle cx='8' cy='8' r='6.6' " STROKE "/><path d='M5.2 8.2l2 2 3.8-4.2' " STROKE "/>"},
      {"checkmark.circle.fill",
       "<path fill-rule='evenodd' d='M8 .7a7.3 7.3 0 1 1 0 14.6A7.3 7.3 0 0 1 8 .7zm3.5 4.4l-4.3 4.7-2-2-1 1 3 3 5.3-5.8z'/>"},
      {"checkmark.shield", "<path d='M8 1.3l5.4 2v4.3c0 3.3-2.3 5.8-5.4 7-3.1-1.2-5.4-3.7-5.4-7V3.3z' " STROKE
                           "/><path d='M5.6 8l1.7 1.7 3.2-3.4' " STROKE "/>"},
      {"chevron.right", "<path d='M6 3l5 5-5 5' " STROKE "/>"},
      {"arrow.uturn.backward", "<path d='M5.5 3L2.5 6l3 3' " STROKE "/><path d='M2.8 6h6.7a4 4 0 0 1 0 8H7' " STROKE "/>"},
      {"arrow.uturn.forward", "<path d='M10.5 3l3 3-3 3' " STROKE "/><path d='M13.2 6H6.5a4 4 0 0 0 0 8H9' " STROKE "/>"},
      {"books.vertical", "<rect x='1.8' y='2.5' width='3.4' height='11' rx='.6' " STROKE
                         "/><rect x='6.3' y='2.5' width='3.4' height='11' rx='.6' " STROKE
                         "/><path d='M11.2 3.6l2.4-.7 2 10.2-2.4.7z' " STROKE "/>"},
      {"book", "<path d='M8 4.2C6.5 3 4.3 2.7 1.7 3v9.6c2.6-.3 4.8 0 6.3 1.2 1.5-1.2 3.7-1.5 6.3-1.2V3C11.7 2.7 9.5 3 8 4.2z' "
               STROKE "/><path d='M8 4.2v9.6' " STROKE "/>"},
      {"book.closed", "<path d='M3.5 2h9v12h-9a1.3 1.3 0 0 1-1.3-1.3V3.3A1.3 1.3 0 0 1 3.5 2z' " STROKE
                      "/><path d='M5.5 2v12' " STROKE "/>"},
      {"clock", "<circle cx='8' cy='8' r='6.6' " STROKE "/><path d='M8 4.3V8l2.6 1.6' " STROKE "/>"},
      {"clock.arrow.circlepath", "<path d='M2.2 9a6 6 0 1 0 1.1-4.4' " STROKE "/><path d='M2.3 2.3v2.9h2.9' " STROKE
                                 "/><path d='M8.3 5v3.3l2.2 1.4' " STROKE "/>"},
      {"pause.circle", "<circle cx='8' cy='8' r='6.6' " STROKE "/><path d='M6.4 5.5v5M9.6 5.5v5' " STROKE "/>"},
      {"exclamationmark.triangle", "<path d='M8 1.8l6.6 11.7H1.4z' " STROKE "/><path d='M8 6v3.6' " STROKE
                                   "/><circle cx='8' cy='11.5' r='.85'/>"},
      {"quote.opening", "<path d='M3 12.5c2.6 0 3.6-1.6 3.6-4V4.8H2.4v3.7h2.5c0 1.6-.5 2.5-1.9 2.6z"
                        "M9.4 12.5c2.6 0 3.6-1.6 3.6-4V4.8H8.8v3.7h2.5c0 1.6-.5 2.5-1.9 2.6z'/>"},
      {"trash", "<path d='M2.5 4h11M6.3 4V2.5h3.4V4M3.8 4l.8 9.6h6.8l.8-9.6' " STROKE "/><path d='M6.6 6.5v4.8M9.4 6.5v4.8' "
                STROKE "/>"},
      {"trash.fill", "<path d='M2.5 4h11M6.3 4V2.5h3.4V4' " STROKE
                     "/><path d='M3.7 4.8h8.6l-.8 9.3H4.5z'/>"},
      {"plus", "<path d='M8 2.5v11M2.5 8h11' " STROKE "/>"},
      {"plus.circle", "<circle cx='8' cy='8' r='6.6' " STROKE "/><path d='M8 4.8v6.4M4.8 8h6.4' " STROKE "/>"},
      {"xmark.circle.fill", "<path fill-rule='evenodd' d='M8 .7a7.3 7.3 0 1 1 0 14.6A7.3 7.3 0 0 1 8 .7zM5.6 4.6l-1 1L7 8l-2.4 "
                            "2.4 1 1L8 9l2.4 2.4 1-1L9 8l2.4-2.4-1-1L8 7z'/>"},
      {"doc.on.doc", "<rect x='5' y='1.8' width='8.5' height='10' rx='1.2' " STROKE
                     "/><path d='M3.6 4.6h-.5a.9.9 0 0 0-.9.9v8a1 1 0 0 0 1 1h6.3a.9.9 0 0 0 .9-.9v-.5' " STROKE "/>"},
      {"eject.fill", "<path d='M8 2.5l5.5 6.3h-11z'/><rect x='2.5' y='10.6' width='11' height='2.2' rx='.4'/>"},
      {"laptopcomputer.and.arrow.down", "<rect x='3' y='5.5' width='10' height='6.5' rx='.8' " STROKE
                                        "/><path d='M1.2 13.6h13.6' " STROKE "/><path d='M8 .8v3.4M6.4 2.7L8 4.3l1.6-1.6' "
                                        STROKE "/>"},
      {"quote.closing", "<path d='M13 3.5c-2.6 0-3.6 1.6-3.6 4v3.7h4.2V7.5h-2.5c0-1.6.5-2.5 1.9-2.6z"
                        "M6.6 3.5C4 3.5 3 5.1 3 7.5v3.7h4.2V7.5H4.7c0-1.6.5-2.5 1.9-2.6z'/>"},
      {"rectangle.portrait", "<rect x='3.5' y='1.5' width='9' height='13' rx='1.4' " STROKE "/>"},
      {"rectangle.portrait.fill", "<rect x='3' y='1' width='10' height='14' rx='1.8'/>"},
      {"rectangle.stack", "<rect x='2' y='5' width='12' height='9' rx='1.2' " STROKE "/><path d='M3.8 3h8.4M5.6 1.2h4.8' "
                          STROKE "/>"},
      {"square.and.arrow.up", "<path d='M5.3 6.5H4a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1v-6a1 1 0 0 0-1-1h-1.3' "
                              STROKE "/><path d='M8 10V1.5M5.6 3.8L8 1.4l2.4 2.4' " STROKE "/>"},
      {"text.alignleft", "<path d='M2.5 3.5h11M2.5 6.5h7M2.5 9.5h11M2.5 12.5h7' " STROKE "/>"},
      {"folder", "<path d='M1.8 4a1 1 0 0 1 1-1h3.3l1.5 1.6h5.6a1 1 0 0 1 1 1v7.2a1 1 0 0 1-1 1H2.8a1 1 0 0 1-1-1z' " STROKE
                 "/>"},
      {"sdcard", "<path d='M4.5 1.5h5.3l2.7 2.8v9.2a1 1 0 0 1-1 1h-7a1 1 0 0 1-1-1V2.5a1 1 0 0 1 1-1z' " STROKE
                 "/><path d='M6 3.5v2.2M8 3.5v2.2M10 4.3v1.4' " STROKE "/>"},
      {"cable.connector", "<rect x='5' y='1.5' width='6' height='6' rx='1' " STROKE "/><path d='M8 7.5v7M6.6 3.8v1.4M9.4 3.8v1.4' "
                          STROKE "/>"},
      {"activity", "<path d='M1.5 8.5h3l1.8-5 3.4 9 1.8-4h3' " STROKE "/>"},
      {"sidebar.left", "<rect x='1.5' y='2.5' width='13' height='11' rx='1.4' " STROKE "/><path d='M6 2.5v11' " STROKE "/>"},
      {"sidebar.right", "<rect x='1.5' y='2.5' width='13' height='11' rx='1.4' " STROKE "/><path d='M10 2.5v11' " STROKE "/>"},
      {"magnifyingglass", "<circle cx='6.8' cy='6.8' r='4.6' " STROKE "/><path d='M10.2 10.2l4 4' " STROKE "/>"},
      {"gearshape", "<circle cx='8' cy='8' r='2.2' " STROKE
                    "/><path d='M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4' "
                    STROKE "/>"},
      {"wifi", "<path d='M1.8 6.2a9 9 0 0 1 12.4 0M4 8.6a5.8 5.8 0 0 1 8 0M6.2 11a2.6 2.6 0 0 1 3.6 0' " STROKE
               "/><circle cx='8' cy='13.2' r='.9'/>"},
      {"arrow.triangle.2.circlepath", "<path d='M13.2 6.3A5.4 5.4 0 0 0 3.3 5M2.8 9.7A5.4 5.4 0 0 0 12.7 11' " STROKE
                                      "/><path d='M3.1 2.3v2.9H6M12.9 13.7v-2.9H10' " STROKE "/>"},
      {"lock", "<rect x='3' y='7' width='10' height='7.5' rx='1.2' " STROKE "/><path d='M5.3 7V4.9a2.7 2.7 0 0 1 5.4 0V7' "
               STROKE "/>"},
      {"xmark", "<path d='M3.5 3.5l9 9M12.5 3.5l-9 9' " STROKE "/>"},
      {"bookmark.fill", "<path d='M4 1.8h8v12.4l-4-3.1-4 3.1z'/>"},
      {"square.on.square", "<path d='M5.5 5.5h8v8h-8z' " STROKE "/><path d='M2.5 10.5v-8h8' " STROKE "/>"},
      {"minus", "<path d='M3.5 8h9' " STROKE "/>"},
      {"folder.badge.minus", "<path d='M1.8 4a1 1 0 0 1 1-1h3.3l1.5 1.6h5.6a1 1 0 0 1 1 1v2.2M8.5 13.8H2.8a1 1 0 0 1-1-1z' "
                             STROKE "/><path d='M10 11.6h5' " STROKE "/>"},
      {"folder.badge.gearshape", "<path d='M1.8 4a1 1 0 0 1 1-1h3.3l1.5 1.6h5.6a1 1 0 0 1 1 1v1.6M7.6 13.8H2.8a1 1 0 0 1-1-1z' "
                                 STROKE "/><circle cx='12' cy='11.6' r='1.3' " STROKE
                                 "/><path d='M12 8.6v.9M12 13.7v.9M9 11.6h.9M14.1 11.6h.9' " STROKE "/>"},
      {"textformat.size", "<path d='M1.8 13.5l3.6-9 3.6 9M3 10.6h4.8' " STROKE "/><path d='M9.8 13.5l2.3-5.6 2.3 5.6M10.6 11.6h3' "
                          STROKE "/>"},
      {"hand.raised", "<path d='M5 8.5V3.6a1 1 0 0 1 2 0V7.5M7 7V2.6a1 1 0 0 1 2 0V7M9 7V3.4a1 1 0 0 1 2 0v5.1M11 6.5a1 1 0 0 1 2 0v3"
                      "a5 5 0 0 1-5 5h-.4a4.6 4.6 0 0 1-3.7-1.9L2.2 10a1 1 0 0 1 1.5-1.3L5 10' " STROKE "/>"},
      {"network", "<circle cx='8' cy='8' r='6.4' " STROKE "/><path d='M1.8 8h12.4M8 1.6c-2.2 2.4-2.2 10.4 0 12.8M8 1.6c2.2 2.4 2.2 10.4 0 12.8' "
                  STROKE "/>"},
      {"location.slash", "<path d='M13.2 2.8L2.8 7.2l4.8 1.2 1.2 4.8z' " STROKE "/><path d='M2.5 2.5l11 11' " STROKE "/>"},
      {"list.bullet", "<circle cx='3' cy='4' r='1.1'/><circle cx='3' cy='8' r='1.1'/><circle cx='3' cy='12' r='1.1'/>"
                      "<path d='M6 4h8M6 8h8M6 12h8' " STROKE "/>"},
      {"list.dash", "<path d='M2 4h2M2 8h2M2 12h2M6 4h8M6 8h8M6 12h8' " STROKE "/>"},
      {"square.grid.2x2", "<rect x='2' y='2' width='5' height='5' rx='1' " STROKE "/><rect x='9' y='2' width='5' "
                          "height='5' rx='1' " STROKE "/><rect x='2' y='9' width='5' height='5' rx='1' " STROKE
                          "/><rect x='9' y='9' width='5' height='5' rx='1' " STROKE "/>"},
      {"arrow.up.arrow.down", "<path d='M5 13V3M2.5 5.5L5 3l2.5 2.5M11 3v10M8.5 10.5L11 13l2.5-2.5' " STROKE "/>"},
      // The Reading Appearance window's.
      {"chevron.left", "<path d='M10 3L5 8l5 5' " STROKE "/>"},
      {"pencil", "<path d='M11 2.4l2.6 2.6-8.2 8.2-3.3.7.7-3.3z' " STROKE "/><path d='M9.4 4l2.6 2.6' " STROKE "/>"},
      {"circle", "<circle cx='8' cy='8' r='6.4' " STROKE "/>"},
      {"largecircle.fill.circle", "<circle cx='8' cy='8' r='6.4' " STROKE "/><circle cx='8' cy='8' r='3.4'/>"},
      {"rectangle.split.2x1", "<rect x='1.5' y='3' width='13' height='10' rx='1.4' " STROKE "/><path d='M8 3v10' " STROKE "/>"},
      {"sidebar.trailing", "<rect x='1.5' y='2.5' width='13' height='11' rx='1.4' " STROKE
                           "/><path d='M10 2.5v11' " STROKE "/><path d='M11.6 5h1.4M11.6 7h1.4M11.6 9h1.4' " STROKE "/>"},
  };
  return table;
}
#undef STROKE

QByteArray svgFor(const char* body) {
  return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>") + body + "</svg>";
}

// Tints at paint time, so an icon in a menu or button follows the appearance.
class PaletteIconEngine final : public QIconEngine {
 public:
  PaletteIconEngine(QString name, std::optional<PaletteColor> color) : name_(std::move(name)), color_(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor c = color_ ? paletteColor(*color_) : secondaryColor();
    if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.4F);
    icons::paint(*painter, rect, name_, c);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(), size), mode, state);
    return pm;
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new PaletteIconEngine(name_, color_); }
  QString key() const override { return QStringLiteral("vesk-palette"); }

 private:
  QString name_;
  std::optional<PaletteColor> color_;
};

}  // namespace

bool has(const QString& name) { return drawings().count(name) != 0; }

QStringList names() {
  QStringList all;
  for (const auto& [name, body] : drawings()) all << name;
  return all;
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
  const auto it = drawings().find(name);
  if (it == drawings().end() || size <= 0) return {};
  // Rows repaint often with few distinct icons: keep what was drawn (main thread only).
  static QHash<QString, QPixmap> cache;
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.rgba()).arg(devicePixelRatio);
  if (const auto hit = cache.constFind(key); hit != cache.constEnd()) return *hit;
  if (cache.size() > 512) cache.clear();
  const int device = qMax(1, qRound(size * devicePixelRatio));
  QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QSvgRenderer renderer(svgFor(it->second));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, device, device));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
  }
  QPixmap result = QPixmap::fromImage(image);
  result.setDevicePixelRatio(devicePixelRatio);
  cache.insert(key, result);
  return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
  const qreal side = qMin(rect.width(), rect.height());
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QPixmap pm = pixmap(name, qCeil(side), color, dpr);
  if (pm.isNull()) return;
  const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  painter.drawPixmap(target, pm, QRectF(QPointF(), QSizeF(pm.size())));
}

QIcon icon(const QString& name, std::optional<PaletteColor> color) {
  return QIcon(new PaletteIconEngine(name, color));
}

}  // namespace vesk::window::icons
