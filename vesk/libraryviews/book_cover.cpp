/*
 * Composes book covers, either from a picture in the cover cache or from the title and author on
 * the book's own colours, and paints them with their shadows. coverLookup first finds the key;
 * only when the pixmap cache has nothing under it does completeRecipe add the text and
 * composeCover paint the image. A recipe holds all that composing needs and the result is a
 * QImage, so that step can run off the main thread, while the pixmap cache must be used on it.
 * paintBookCover joins the two: it composes on the spot, or shows a plain placeholder until
 * CoverPixmaps has the cover ready. BookCover wraps this in a widget that repaints when the cache
 * reports a change to its book.
 */
#include "vesk/libraryviews/book_cover.h"

#include "vesk/libraryviews/cover_pixmaps.h"
#include "vesk/preparation/cover_cache.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"

#include <QFontDatabase>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>

#include <array>
#include <cmath>

namespace vesk::libraryviews {

namespace {

// Indexed by CoverSize's integer value in coverMetrics, so the rows must stay in the enum's order.
constexpr std::array<CoverMetrics, 3> kMetrics{{
    {30, 6, 4, 0.24},
    {92, 13, 6.76, 0.52},
    {140, 18, 9.36, 0.72},
}};

const QString kDot = QStringLiteral(" \u00B7 ");

// Replaces the top byte with full opacity: 0x12345678 gives 0xFF345678.
QColor rgb(std::uint32_t value) { return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu))); }

// Fonts by logical pixel at fractional sizes: QFont's pixel size is whole.
QFont sizedFont(QFont font, qreal pixels) {
  // 6.76 pixels become 5.07 points, which 96 dpi turns back into 6.76; setPixelSize would take
  // only 6 or 7.
  font.setPointSizeF(pixels * 0.75);  // 96 dpi, the paint devices' logical resolution here
  return font;
}

QFont titleFont(qreal pixels) {
  QFont font(QStringLiteral("Noto Serif"));
  font.setStyleHint(QFont::Serif);
  font.setWeight(QFont::Normal);
  return sizedFont(font, pixels);
}

QFont authorFont(const CoverMetrics& m) {
  QFont font = sizedFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont), m.authorSize);
  font.setWeight(QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, m.tracking);
  return font;
}

// lastStart is where the last kept line begins in the source text. It lets the ellipsis be made
// from all that remains, not just from the part that already fitted.
struct Lines {
  std::vector<std::pair<QString, QPointF>> lines;  // text and baseline origin (top-left of line)
  qreal height = 0;
  bool cut = false;
  bool tooWide = false;  // a word didn't fit a line
  int lastStart = 0;
};

// Lays `text` out in `width`, at most `maxLines` lines `spacing` apart; the last line takes an
// ellipsis when text is left over.
Lines layoutLines(const QString& text, const QFont& font, qreal width, int maxLines, qreal spacing,
                  bool anywhere = true) {
  Lines out;
  if (text.isEmpty()) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With WordWrap a long word runs past the width instead of breaking, and this is how fitTitle
    // learns of it. The 0.01 absorbs rounding.
    out.tooWide = out.tooWide || line.naturalTextWidth() > width + 0.01;
    // One line more than allowed is created on purpose: with a maximum of four, a valid fifth line
    // proves that text is left over. It isn't kept.
    if (static_cast<int>(out.lines.size()) == maxLines) {
      out.cut = true;
      break;
    }
    out.lines.push_back({text.mid(line.textStart(), line.textLength()).trimmed(), QPointF(0, y)});
    out.lastStart = line.textStart();
    y += line.height() + spacing;
    // Leaves out the spacing after the last line: three lines of 20 with a spacing of -1 make 58.
    out.height = y - spacing;
  }
  layout.endLayout();
  if (out.cut && !out.lines.empty()) {
    const QFontMetricsF metrics(font);
    // Elides everything from the last line's start, since that line alone would fit and get no
    // ellipsis. simplified() turns line breaks in the rest into spaces.
    out.lines.back().first = metrics.elidedText(text.mid(out.lastStart).simplified(), Qt::ElideRight, width);
  }
  return out;
}

void drawLines(QPainter& p, const Lines& lines, const QFont& font, const QPointF& origin) {
  p.setFont(font);
  const QFontMetricsF metrics(font);
  // Stored positions are the tops of lines, while drawText wants a baseline, hence the ascent.
  for (const auto& [text, at] : lines.lines) p.drawText(origin + at + QPointF(0, metrics.ascent()), text);
}

// The title at the largest size from 1 down to 0.7 of its own that fits four lines in
// `height`; at 0.7 it is cut after four lines.
struct FittedTitle {
  Lines lines;
  QFont font;
  qreal scale = 1;
};
// Tries the scales 1, 0.95 and so on down to 0.7 at step 6, and takes the first at which no line
// is cut, no word is too wide and the height fits. The last step is accepted whatever it gives,
// which ends the loop; its text may then be cut or taller than the room.
FittedTitle fitTitle(const QString& title, qreal size, qreal width, qreal height) {
  constexpr int kSteps = 6;
  for (int step = 0;; ++step) {
    const qreal scale = 1.0 - 0.05 * step;
    QFont font = window::shownFont(titleFont(size * scale), title);
    // Words stay whole while shrinking helps; only the smallest size breaks inside one.
    Lines lines = layoutLines(title, font, width, 4, -1, step == kSteps);
    if ((!lines.cut && !lines.tooWide && lines.height <= height + 0.01) || step == kSteps)
      return {std::move(lines), font, scale};
  }
}

struct CoverText {
  Lines by;
  QFont byFont;
  FittedTitle title;
  QRectF content;
};
// The insets all follow from the width: for a cover 140 wide, 14 at the sides and 16.8 above and
// below. The author is laid out first, in at most two lines, because the title may use only the
// height that is left.
CoverText coverText(const QString& title, const QString& author, const QFont& byFont, const CoverMetrics& m) {
  const QRectF frame(0, 0, m.width, m.height());
  CoverText out;
  out.content = frame.adjusted(0.1 * m.width, 0.12 * m.width, -0.1 * m.width, -0.12 * m.width);
  out.byFont = window::shownFont(byFont, author.toUpper());
  out.by = layoutLines(author.toUpper(), out.byFont, out.content.width(), 2, 0);
  out.title = fitTitle(title, m.titleSize, out.content.width(), out.content.height() - out.by.height);
  return out;
}

// In the larger sizes only the part before the first dot separator is shown: "A · B" gives "A".
QString coverAuthor(const library::Book& book, CoverSize size) {
  return size == CoverSize::row ? book.authorSurname() : book.author.section(kDot, 0, 0);
}

// Goes clockwise from the top edge, rounding each corner with a curve whose control point is the
// corner itself. The left corners take the smaller spine radius: for a width of 140, coverPath
// passes 3.5 for them and 7 for the right ones.
QPainterPath bookShape(const QRectF& r, qreal spine, qreal trailing) {
  QPainterPath path;
  path.moveTo(r.left() + spine, r.top());
  path.lineTo(r.right() - trailing, r.top());
  path.quadTo(r.right(), r.top(), r.right(), r.top() + trailing);
  path.lineTo(r.right(), r.bottom() - trailing);
  path.quadTo(r.right(), r.bottom(), r.right() - trailing, r.bottom());
  path.lineTo(r.left() + spine, r.bottom());
  path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - spine);
  path.lineTo(r.left(), r.top() + spine);
  path.quadTo(r.left(), r.top(), r.left() + spine, r.top());
  path.closeSubpath();
  return path;
}

QPainterPath coverPath(const CoverMetrics& m, const QRectF& frame) {
  return bookShape(frame, 0.025 * m.width, 0.05 * m.width);
}

void drawCover(QPainter& p, const CoverRecipe& r, const CoverMetrics& m) {
  const QRectF frame(0, 0, m.width, m.height());
  p.fillRect(frame, rgb(r.background));
  const CoverText text = coverText(r.title, r.author, r.authorFont, m);
  QColor ink = rgb(r.foreground);
  p.setPen(ink);
  drawLines(p, text.title.lines, text.title.font, text.content.topLeft());
  ink.setAlphaF(0.85f);
  p.setPen(ink);
  // The author block is anchored by its bottom, so a second line pushes the first one up instead
  // of running off the cover.
  drawLines(p, text.by, text.byFont, QPointF(text.content.left(), text.content.bottom() - text.by.height));
}

void drawPicture(QPainter& p, const QImage& image, bool colour, const QColor& paper, const CoverMetrics& m) {
  const QRectF frame(0, 0, m.width, m.height());
  // A colour picture's transparent parts show the page it lies on.
  p.fillRect(frame, paper);
  // Fill the frame, keeping the picture's shape; the overflow is cut by the frame.
  const QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
  // Centres the enlarged picture so that both sides lose the same amount. In a frame of 92 by 138,
  // a square picture is scaled to 138 by 138 and loses 23 left and right.
  const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                      fitted.width(), fitted.height());
  p.save();
  p.setClipRect(frame);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Multiplying lets the paper show through: the picture's white takes the paper's tone and its
  // black stays black. A colour picture is painted normally to keep its own colours.
  if (!colour) p.setCompositionMode(QPainter::CompositionMode_Multiply);
  p.drawImage(target, image);
  p.restore();
}

void shadeSpine(QPainter& p, const QRectF& frame, const CoverMetrics& m) {
  // The strip never gets thinner than 2: a width of 30 would give only 1.35, while 140 gives 6.3.
  p.fillRect(QRectF(frame.left(), frame.top(), std::max(0.045 * m.width, 2.0), m.height()),
             QColor(0, 0, 0, qRound(0.08 * 255)));
}

// The spine and the rounded book shape over whatever the cover holds.
QImage shaped(const QImage& content, const CoverMetrics& m, qreal dpr) {
  // content.size() is in device pixels; with the ratio set on the image, the painter below works
  // in the same logical units as the metrics.
  QImage out(content.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(0, 0, m.width, m.height());
  p.setClipPath(coverPath(m, frame));
  p.drawImage(frame, content);
  shadeSpine(p, frame, m);
  return out;
}

QImage canvas(const CoverMetrics& m, qreal dpr) {
  // Rounded up so a fractional ratio doesn't lose the edge: a width of 30 at 1.25 is 37.5 and gets
  // 38 pixels.
  QImage image(QSize(qCeil(m.width * dpr), qCeil(m.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

// A blurred copy of the cover's shape in black: the soft shadow, one per size and ratio.
QPixmap softShadow(const CoverMetrics& m, qreal dpr) {
  // The width stands for the size in the key, which works as long as no two sizes share a width.
  const QString key = QStringLiteral("vesk-cover-shadow:%1:%2").arg(m.width).arg(dpr);
  QPixmap found;
  if (QPixmapCache::find(key, &found)) return found;
  const int blur = qCeil(9 * dpr);
  const QSize inner(qCeil(m.width * dpr), qCeil(m.height() * dpr));
  // Twice the blur is added on each side so the shadow can fade out inside the image: 18 pixels at
  // a ratio of 1. paintBookCover subtracts the same margin, so the two must change together.
  QImage mask(inner + QSize(4 * blur, 4 * blur), QImage::Format_Alpha8);
  mask.fill(0);
  {
    // The painter has its own scope because it must be finished before the passes read and write
    // the mask's pixels.
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(2 * blur, 2 * blur);
    p.scale(dpr, dpr);
    p.fillPath(coverPath(m, QRectF(0, 0, m.width, m.height())), Qt::black);
  }
  // Three box passes each way come close to a gaussian of the blur radius.
  const int radius = std::max(1, blur / 3);
  std::vector<int> line;
  // One box blur along rows or columns, done with a running sum so its cost doesn't grow with the
  // radius. At a ratio of 1 the radius is 3, and each pixel becomes the mean of 7.
  auto pass = [&](bool horizontal) {
    const int w = mask.width(), h = mask.height();
    const int outer = horizontal ? h : w, inner2 = horizontal ? w : h;
    line.assign(inner2, 0);
    for (int o = 0; o < outer; ++o) {
      auto at = [&](int i) -> uchar& {
        return horizontal ? mask.scanLine(o)[i] : mask.scanLine(i)[o];
      };
      // The line is copied first because the results overwrite it in place, and the sum still
      // needs the old values.
      for (int i = 0; i < inner2; ++i) line[i] = at(i);
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, inner2 - 1)];
      for (int i = 0; i < inner2; ++i) {
        at(i) = static_cast<uchar>(sum / (2 * radius + 1));
        // Moves the window on by one, adding the pixel that enters and dropping the one that
        // leaves. Past either end the edge pixel is repeated, just as in the first sum.
        sum += line[std::min(i + radius + 1, inner2 - 1)] - line[std::max(i - radius, 0)];
      }
    }
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
  QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.fill(Qt::black);
  {
    QPainter p(&shadow);
    // Keeps the black only as far as the mask is opaque, which turns the blurred mask into the
    // shadow's alpha.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
  }
  found = QPixmap::fromImage(shadow);
  found.setDevicePixelRatio(dpr);
  QPixmapCache::insert(key, found);
  return found;
}

void ensureCacheRoom() {
  // Long lists of covers: room for a thousand grid covers at 1x, or a few hundred at 2x.
  constexpr int kLimitKB = 128 * 1024;
  // The limit, in kilobytes, is only raised, so a larger one set elsewhere stays in force.
  if (QPixmapCache::cacheLimit() < kLimitKB) QPixmapCache::setCacheLimit(kLimitKB);
}

}  // namespace

const CoverMetrics& coverMetrics(CoverSize size) { return kMetrics[static_cast<std::size_t>(size)]; }

// Room around the cover for its shadow, largest at the bottom because the soft shadow is drawn 6
// lower. BookCover uses these margins both for its size and for placing the cover.
QMargins coverShadowMargins(CoverSize size) {
  if (size == CoverSize::row) return QMargins(1, 1, 1, 2);
  return QMargins(14, 10, 14, 20);
}

// Runs the same layout as drawCover without painting, so the scale, line count and cut it reports
// are those of a drawn cover.
CoverTitle coverTitle(const library::Book& book, CoverSize size) {
  const CoverMetrics& m = coverMetrics(size);
  const CoverText text = coverText(book.title, coverAuthor(book, size), authorFont(m), m);
  return {text.title.scale, static_cast<int>(text.title.lines.lines.size()), text.title.lines.cut};
}

bool coverConcerns(const library::Book& book, const QString& sha256) {
  // Without the first test, an empty hash would match a book whose own hash is empty.
  return !sha256.isEmpty() && (book.sourceSHA256 == sha256 || book.previewPack == sha256);
}

// The cheap half of a recipe: enough to search the pixmap cache, but without the text of a drawn
// cover. Without a cache, or when it has no picture for the book, the key is that of a drawn
// cover.
CoverRecipe coverLookup(const library::Book& book, CoverSize size, CoverCache* covers, qreal dpr) {
  CoverRecipe r;
  r.size = size;
  r.dpr = dpr;
  r.bookId = book.id;
  CoverCache::Lookup picture;
  if (covers) picture = covers->image(book);
  if (picture.image.isNull()) {
    r.key = drawnCoverKey(book, size, dpr);
    return r;
  }
  r.picture = picture.image;
  r.colour = picture.colour;
  r.paper = picture.colour ? window::paletteColor(window::PaletteColor::paper) : window::einkPaper();
  const QString sha = picture.colour ? book.sourceSHA256 : book.previewPack.value_or(QString());
  // The paper's colour is in the key of colour pictures only, because their transparent parts show
  // it: another palette colour leads to a new cover instead of the stale one.
  r.key = QStringLiteral("vesk-cover:p:%1:%2:%3:%4:%5")
              .arg(int(size))
              .arg(dpr)
              .arg(picture.colour)
              .arg(picture.colour ? r.paper.name() : QString())
              .arg(sha);
  return r;
}

void completeRecipe(CoverRecipe& r, const library::Book& book) {
  // A picture needs no text or colours. For a drawn cover this call must come before composeCover,
  // which would otherwise find an empty title and author.
  if (!r.picture.isNull()) return;
  r.title = book.title;
  r.author = coverAuthor(book, r.size);
  r.authorFont = authorFont(coverMetrics(r.size));
  r.background = book.cover.background;
  r.foreground = book.cover.foreground;
}

CoverRecipe coverRecipe(const library::Book& book, CoverSize size, CoverCache* covers, qreal dpr) {
  CoverRecipe r = coverLookup(book, size, covers, dpr);
  completeRecipe(r, book);
  return r;
}

QString drawnCoverKey(const library::Book& book, CoverSize size, qreal dpr) {
  // Title and author go in together in one arg() call, so a "%1" inside a title isn't taken for a
  // placeholder. The \x1f between them keeps "AB" with "C" apart from "A" with "BC".
  return QStringLiteral("vesk-cover:d:%1:%2:%3:%4:%5\x1f%6")
      .arg(int(size))
      .arg(dpr)
      .arg(book.cover.background)
      .arg(book.cover.foreground)
      .arg(book.title, coverAuthor(book, size));
}

QImage composeCover(const CoverRecipe& r) {
  const CoverMetrics& m = coverMetrics(r.size);
  QImage content = canvas(m, r.dpr);
  {
    // This painter must end before shaped() reads the content, hence the inner scope.
    QPainter p(&content);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!r.picture.isNull()) drawPicture(p, r.picture, r.colour, r.paper, m);
    else drawCover(p, r, m);
  }
  return shaped(content, m, r.dpr);
}

bool findComposedCover(const QString& key, QPixmap* found) {
  ensureCacheRoom();
  return QPixmapCache::find(key, found);
}

void keepComposedCover(const QString& key, const QImage& image) {
  ensureCacheRoom();
  QPixmapCache::insert(key, QPixmap::fromImage(image));
}

QPixmap coverPixmap(const library::Book& book, CoverSize size, CoverCache* covers, qreal dpr) {
  CoverRecipe recipe = coverLookup(book, size, covers, dpr);
  QPixmap found;
  if (findComposedCover(recipe.key, &found)) return found;
  completeRecipe(recipe, book);
  const QImage composed = composeCover(recipe);
  keepComposedCover(recipe.key, composed);
  // The cache may not have kept the new pixmap; in that case one is made straight from the image,
  // so the caller still gets a cover.
  QPixmapCache::find(recipe.key, &found);
  return found.isNull() ? QPixmap::fromImage(composed) : found;
}

void paintCoverPlaceholder(QPainter& painter, const QPointF& topLeft, const library::Book& book, CoverSize size) {
  // Books share a few colours: one picture per colour, size and ratio, made here once.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The title is left out of the key on purpose: books with the same background share the
  // placeholder, which shows no text.
  const QString key =
      QStringLiteral("vesk-cover:h:%1:%2:%3").arg(int(size)).arg(dpr).arg(book.cover.background);
  QPixmap found;
  if (!findComposedCover(key, &found)) {
    const CoverMetrics& m = coverMetrics(size);
    QImage content = canvas(m, dpr);
    content.fill(rgb(book.cover.background));
    const QImage shape = shaped(content, m, dpr);
    keepComposedCover(key, shape);
    if (!QPixmapCache::find(key, &found)) found = QPixmap::fromImage(shape);
  }
  painter.drawPixmap(topLeft, found);
}

void paintBookCover(QPainter& painter, const QPointF& topLeft, const library::Book& book, CoverSize size,
                    CoverCache* covers, CoverPixmaps* composed) {
  const CoverMetrics& m = coverMetrics(size);
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(topLeft, QSizeF(m.width, m.height()));
  if (size != CoverSize::row) {
    const QPixmap shadow = softShadow(m, dpr);
    // The shadow image's margin in logical units: 18 at a ratio of 1 or 2, and 24 / 1.25 = 19.2 at
    // 1.25, where the blur was rounded up to 12. Taking it off lines the blurred shape up with the
    // cover before the shift of 6 down.
    const qreal pad = 2 * qCeil(9 * dpr) / dpr;
    painter.setOpacity(0.22);
    painter.drawPixmap(QPointF(frame.left() - pad, frame.top() - pad + 6), shadow);
    painter.setOpacity(1);
  }
  // The hairline shadow: the shape half a point lower, barely blurred.
  painter.fillPath(coverPath(m, frame.translated(0, 0.5).adjusted(-0.25, -0.25, 0.25, 0.25)),
                   QColor(0, 0, 0, qRound(0.18 * 255)));
  // Without a CoverPixmaps the cover is composed here, inside the paint call. With one, a null
  // pixmap means it isn't ready yet and the placeholder takes its place.
  if (!composed) {
    painter.drawPixmap(topLeft, coverPixmap(book, size, covers, dpr));
  } else if (const QPixmap ready = composed->find(book, size, dpr); !ready.isNull()) {
    painter.drawPixmap(topLeft, ready);
  } else {
    paintCoverPlaceholder(painter, topLeft, book, size);
  }
  painter.restore();
}

BookCover::BookCover(const library::Book& book, CoverSize size, CoverCache* covers, QWidget* parent)
    : QWidget(parent), book_(book), size_(size), covers_(covers) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QString());  // decoration: the views around it carry the title
  if (covers) {
    connect(covers, &CoverCache::colourChanged, this, &BookCover::cacheChanged);
    connect(covers, &CoverCache::imagesChanged, this, &BookCover::cacheChanged);
  }
}

// A repaint is enough: the widget's size depends on its CoverSize alone, not on the book.
void BookCover::setBook(const library::Book& book) {
  if (book == book_) return;
  book_ = book;
  update();
}

QSize BookCover::sizeHint() const {
  const CoverMetrics& m = coverMetrics(size_);
  const QMargins margins = coverShadowMargins(size_);
  return QSize(qCeil(m.width), qCeil(m.height())).grownBy(margins);
}

void BookCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QMargins margins = coverShadowMargins(size_);
  paintBookCover(painter, QPointF(margins.left(), margins.top()), book_, size_, covers_.data());
}

// The signals reach every cover connected to the cache, so one whose book doesn't use this hash
// skips the repaint.
void BookCover::cacheChanged(const QString& sha256) {
  if (coverConcerns(book_, sha256)) update();
}

}  // namespace vesk::libraryviews
