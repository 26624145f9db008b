#include "vesk/libraryviews/import_banner.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace vesk::libraryviews {

ImportBanner::ImportBanner(shell::AppModel& model, window::WindowActions actions, QWidget* parent)
    : QFrame(parent), model_(model), actions_(std::move(actions)) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(16 + 12, 12, 16 + 12, 8 + 12);
  outer->setSpacing(10);
  mark_ = new QLabel(this);
  mark_->setAlignment(Qt::AlignTop);
  outer->addWidget(mark_, 0, Qt::AlignTop);

  text_ = new QLabel(this);
  text_->setTextFormat(Qt::RichText);  // the model's sentence goes in escaped
  text_->setWordWrap(true);
  text_->setFont(window::textFont(window::TextStyle::body));
  text_->setMinimumWidth(0);
  outer->addWidget(text_, 1, Qt::AlignTop);

  activity_ = new QPushButton(QStringLiteral("Show Activity"), this);
  activity_->setFont(window::textFont(window::TextStyle::callout));
  connect(activity_, &QPushButton::clicked, this, [this] {
    if (actions_.openWindow) actions_.openWindow(QStringLiteral("activity"));
  });
  outer->addWidget(activity_, 0, Qt::AlignTop);

  dismiss_ = new QToolButton(this);
  dismiss_->setIcon(window::icons::icon(QStringLiteral("xmark"), std::nullopt));
  dismiss_->setAutoRaise(true);
  dismiss_->setToolTip(QStringLiteral("Dismiss the import summary"));
  dismiss_->setAccessibleName(QStringLiteral("Dismiss import summary"));
  connect(dismiss_, &QToolButton::clicked, this, [this] { model_.setImportSummaryShown(false); });
  outer->addWidget(dismiss_, 0, Qt::AlignTop);

  for (auto signal : {&shell::AppModel::importSummaryChanged, &shell::AppModel::importItemsChanged})
    connect(&model_, signal, this, &ImportBanner::refresh);
  // Preparation finds the letters that show as boxes after the import ends.
  connect(&model_, &shell::AppModel::booksChanged, this, [this] {
    if (model_.importSummaryShown()) refresh();
  });
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &ImportBanner::refresh);
  refresh();
}

void ImportBanner::refresh() {
  // Files refused or unreadable, and nothing else: no original was kept, and nothing is ticked.
  const import::ImportSummary& summary = model_.importSummary();
  kept_ = !summary.added.empty() || !summary.alreadyHere.empty() || !summary.originalsBack.empty();
  // Kept books none of which can be prepared: the tick would promise copies that never come.
  // An original gone since the import: "Originals are kept" would no longer be true.
  qsizetype keptBooks = 0, gone = 0;
  bool preparable = false;
  for (const auto* ids : {&summary.added, &summary.alreadyHere, &summary.originalsBack})
    for (const QString& id : *ids) {
      ++keptBooks;
      const library::Book* book = model_.findBook(id);
      if (!book || !book->problem) preparable = true;  // one not listed yet isn't known to fail
      if (book && book->originalMissing) ++gone;
    }
  ticked_ = kept_ && preparable && gone == 0;
  mark_->setPixmap(window::icons::pixmap(
      ticked_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle"), 16,
      window::paletteColor(ticked_ ? window::PaletteColor::green : window::PaletteColor::rustGlyph), devicePixelRatioF()));
  const QString after =
      ticked_ ? QStringLiteral("Originals are kept on this computer; anything a reader needs is prepared in the background.")
      : !kept_ ? QStringLiteral("Nothing was added. Your library is unchanged.")
      : gone == 1 ? QStringLiteral("One original is no longer on this computer. Select its book in Needs Attention to see what to do.")
      : gone > 1 ? QStringLiteral("%1 originals are no longer on this computer. Select their books in Needs Attention to see what to do.").arg(gone)
      : keptBooks == 1
          ? QStringLiteral("This book can\u2019t be prepared for a reader. Select it in Needs Attention to see why.")
          : QStringLiteral("None of these books can be prepared for a reader. Select one in Needs Attention to see why.");
  const QColor dim = window::secondaryColor();
  text_->setText(QStringLiteral("<b>%1</b> <span style=\"color:%2\">%3</span>")
                     .arg(model_.importSummaryText().toHtmlEscaped(), dim.name(QColor::HexArgb), after.toHtmlEscaped()));
  setAccessibleName(model_.importSummaryText());
  update();
}

void ImportBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(16.5, 0.5, -16.5, -8.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 10, 10);
  p.fillPath(shape, window::paletteColor(ticked_ ? window::PaletteColor::greenWash : window::PaletteColor::rustWash));
  QColor edge = window::paletteColor(ticked_ ? window::PaletteColor::green : window::PaletteColor::rust);
  edge.setAlphaF(0.18f);
  p.setPen(QPen(edge, 1));
  p.drawPath(shape);
}

}  // namespace vesk::libraryviews
