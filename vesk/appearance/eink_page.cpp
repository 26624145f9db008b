#include "vesk/appearance/eink_page.h"

#include "engine/layout/hyphenator.h"
#include "vesk/core/work_threads.h"
#include "vesk/window/palette.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <cmath>

namespace vesk::appearance {

using library::AppearanceSettings;

namespace {

constexpr std::array<double, 5> sampleSizes{17, 20, 25, 29, 34};
constexpr double topSpace = 26;
constexpr double bottomSpace = 18;
constexpr double footerFont = 15;
constexpr double footerLift = 12;

const std::array<const char*, 4> epigraph{"A child forsaken, waking suddenly,",
                                          "Whose gaze afeard on all things round doth rove,",
                                          "And seeth only that it cannot see", "The meeting eyes of love."};
const std::array<const char*, 3> paragraphs{
    "Two hours later Dorothea was seated in an inner room or boudoir of a handsome apartment in the Via Sistina.",
    "I am sorry to add that she was sobbing bitterly, with such abandonment to this relief of an oppressed heart "
    "as a woman habitually controlled by pride on her own account and thoughtfulness for others will sometimes "
    "allow herself when she feels securely alone. And Mr. Casaubon was certain to remain away for some time at "
    "the Vatican.",
    "Yet Dorothea had no distinctly shapen grievance that she could state even to herself; and in the midst of "
    "her confused thought and passion, the mental act that was struggling forth into clearness was a "
    "self-accusing cry that her feeling of desolation was the fault of her own spiritual poverty."};

// "Times" as fontconfig resolves it, or the system font when nothing answers to it.
QFont timesFont(double pixels) {
  QFont font(QStringLiteral("Times"));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  if (QFontInfo(font).family().isEmpty()) {
    QFont system;
    system.setPixelSize(font.pixelSize());
    return system;
  }
  return font;
}

QTextCharFormat charFormat(const QFont& font, double letterSpacing = 0) {
  QTextCharFormat format;
  QFont f = font;
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  format.setFont(f);
  format.setForeground(window::einkInk());
  return format;
}

QTextBlockFormat blockFormat(Qt::Alignment alignment, double lineHeight, double indent = 0, double after = 0) {
  QTextBlockFormat format;
  format.setAlignment(alignment);
  format.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
  format.setTextIndent(indent);
  format.setBottomMargin(after);
  format.setTopMargin(0);
  return format;
}

// The sample composition for one type size and line height, in reader pixels.
void composeSample(QTextDocument& document, double fontSize, double lineHeight) {
  document.clear();
  document.setDocumentMargin(0);
  const QFont body = timesFont(fontSize);
  const QFont epigraphFont = timesFont(0.86 * fontSize);
  const QFont headingFont = timesFont(0.82 * fontSize);
  document.setDefaultFont(body);
  QTextCursor cursor(&document);
  cursor.setBlockFormat(blockFormat(Qt::AlignLeft, lineHeight, 0, lineHeight));
  cursor.insertText(QStringLiteral("CHAPTER XX"), charFormat(headingFont, 0.1 * fontSize));
  for (const char* line : epigraph) {
    cursor.insertBlock(blockFormat(Qt::AlignLeft, 1.05 * fontSize), charFormat(epigraphFont));
    cursor.insertText(QString::fromUtf8(line), charFormat(epigraphFont));
  }
  cursor.insertBlock(blockFormat(Qt::AlignLeft, 1.05 * fontSize), charFormat(epigraphFont));
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    cursor.insertBlock(blockFormat(Qt::AlignJustify, lineHeight, i == 0 ? 0 : 1.2 * fontSize), charFormat(body));
    cursor.insertText(hyphenated(QString::fromUtf8(paragraphs[i])), charFormat(body));
  }
}

}  // namespace

SampleMeasures sampleMeasures(double pageHeight, const AppearanceSettings& settings) {
  using Margins = AppearanceSettings::Margins;
  using Footer = AppearanceSettings::Footer;
  SampleMeasures m;
  m.typeSize = sampleSizes[static_cast<std::size_t>(std::clamp<std::int64_t>(settings.size, 0, 4))];
  m.margin = settings.margins == Margins::narrow ? 18 : settings.margins == Margins::medium ? 32 : 52;
  m.footerReserve = settings.footer == Footer::page ? 34 : settings.footer == Footer::hairline ? 14 : 0;
  m.lineHeight = 1.2 * m.typeSize;
  m.lines = std::max(0, static_cast<int>(std::floor((pageHeight - topSpace - m.footerReserve - bottomSpace) / m.lineHeight)));
  return m;
}

double hairlineThickness(double scale) { return scale > 0 ? std::max(1.0, 1.0 / scale) : 1.0; }

QString hyphenated(const QString& text) {
  const engine::Hyphenator* patterns = engine::hyph::hyphenatorFor("en-US");
  if (!patterns) return text;
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!text[i].isLetter()) {
      out += text[i++];
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && text[end].isLetter()) ++end;
    const QString word = text.mid(i, end - i);
    const std::string utf8 = word.toLower().toStdString();
    int last = 0;
    for (int at : engine::hyph::hyphenateWord(*patterns, utf8)) {
      out += word.mid(last, at - last);
      out += QChar(0x00AD);
      last = at;
    }
    out += word.mid(last);
    i = end;
  }
  return out;
}

QSize devicePixelSize(const library::ReaderProfile& profile, double scale, double displayScale) {
  return {static_cast<int>(std::lround(profile.width * scale * displayScale)),
          static_cast<int>(std::lround(profile.height * scale * displayScale))};
}

QString renderKey(const preparation::PageBitmap& bitmap, QSize pixels) {
  return bitmap.id.toString(QUuid::WithoutBraces).toUpper() + u'-' + QString::number(pixels.width()) + u'x' +
         QString::number(pixels.height());
}

EInkPage::EInkPage(Content content, QWidget* parent) : QWidget(parent) {
  setContent(std::move(content));
}

void EInkPage::setContent(Content content) {
  content_ = std::move(content);
  if (content_.bitmap)
    setAccessibleName(content_.description.value_or(QStringLiteral("A page")));
  else if (content_.sample)
    setAccessibleName(QStringLiteral("Page 214 of Middlemarch as ") + content_.profile.name +
                      QStringLiteral(" composes it"));
  else
    setAccessibleName(content_.description.value_or(QStringLiteral("A blank page")));
  const QSizeF size = pageSize();
  setFixedSize(static_cast<int>(std::ceil(size.width() - 1e-6)), static_cast<int>(std::ceil(size.height() - 1e-6)));
  if (isVisible()) makeImage();
  update();
}

QSizeF EInkPage::pageSize() const {
  if (content_.bitmap) {
    const double ratio = devicePixelRatioF();
    const QSize pixels = devicePixelSize(content_.profile, content_.scale, ratio);
    return {pixels.width() / ratio, pixels.height() / ratio};
  }
  return {content_.profile.width * content_.scale, content_.profile.height * content_.scale};
}

QSize EInkPage::sizeHint() const { return size(); }

QString EInkPage::currentKey() const {
  if (!content_.bitmap) return {};
  return renderKey(*content_.bitmap, devicePixelSize(content_.profile, content_.scale, devicePixelRatioF()));
}

void EInkPage::showEvent(QShowEvent*) { makeImage(); }

void EInkPage::makeImage() {
  const QString key = currentKey();
  if (key.isEmpty() || (shown_ && shown_->key == key) || pendingKey_ == key) return;
  pendingKey_ = key;
  const QSize pixels = devicePixelSize(content_.profile, content_.scale, devicePixelRatioF());
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
    const QImage image = watcher->result();
    watcher->deleteLater();
    if (pendingKey_ == key) pendingKey_.clear();
    // A late image for an older key never replaces the current one.
    if (image.isNull() || (shown_ && shown_->key == currentKey() && key != currentKey())) return;
    shown_ = Shown{key, image};
    update();
    emit imageShown();
  });
  watcher->setFuture(QtConcurrent::run(WorkThreads::helpers(),
                                       [bitmap = *content_.bitmap, pixels] {
                                         return bitmap.image(pixels.width(), pixels.height());
                                       }));
}

void EInkPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSizeF size = pageSize();
  const QRectF frame(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.fillRect(frame, window::einkPaper());
  if (content_.bitmap) {
    if (shown_) {
      painter.setCompositionMode(QPainter::CompositionMode_Multiply);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, shown_->key != currentKey());
      painter.drawImage(frame, shown_->image);
    }
    makeImage();
    return;
  }
  if (content_.sample) {
    painter.translate(frame.topLeft());
    paintSample(painter);
  }
}

void EInkPage::paintSample(QPainter& painter) const {
  const double scale = content_.scale;
  const double width = content_.profile.width;
  const double height = content_.profile.height;
  const SampleMeasures m = sampleMeasures(height, content_.settings);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(scale, scale);

  QTextDocument document;
  composeSample(document, m.typeSize, m.lineHeight);
  document.setTextWidth(width - 2 * m.margin);
  painter.save();
  painter.translate(m.margin, topSpace);
  // The block holds n lines' height; it ends at the last line wholly inside, not through one.
  double shown = 0;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    const double top = document.documentLayout()->blockBoundingRect(b).top();
    const QTextLayout* layout = b.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const double bottom = top + layout->lineAt(i).y() + layout->lineAt(i).height();
      if (bottom <= m.lines * m.lineHeight + 0.5) shown = std::max(shown, bottom);
    }
  }
  const QRectF block(0, 0, width - 2 * m.margin, shown);
  painter.setClipRect(block);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = block;
  context.palette.setColor(QPalette::Text, window::einkInk());
  document.documentLayout()->draw(&painter, context);
  painter.restore();

  using Footer = AppearanceSettings::Footer;
  if (content_.settings.footer == Footer::page) {
    const QFont font = timesFont(footerFont);
    painter.setFont(font);
    painter.setPen(window::einkInk());
    const double rowHeight = QFontMetricsF(font).height();
    const QRectF row(m.margin, height - footerLift - rowHeight, width - 2 * m.margin, rowHeight);
    painter.drawText(row, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Chapter XX"));
    painter.drawText(row, Qt::AlignRight | Qt::AlignBottom, content_.pageInChapter);
  } else if (content_.settings.footer == Footer::hairline) {
    const double thickness = hairlineThickness(scale);
    painter.fillRect(QRectF(m.margin, height - footerLift - thickness, 0.21 * (width - 2 * m.margin), thickness),
                     window::einkInk());
  }
}

}  // namespace vesk::appearance
