/*
 * Draws the highlight that shows while files hover over a widget, and turns that widget's drag
 * events into signals. FileDropTarget filters the target's events and owns the targeted state,
 * which alone shows and hides its DropHighlight. droppedFiles picks the local files out of each
 * drag, and a drag that carries none is left to the target's own handling. The accepts callback is
 * asked on entry, for the highlight, and again at the drop, for the result.
 */
#include "vesk/window/drop_highlight.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace vesk::window {

namespace {
constexpr int kInset = 10;
const QString kLabel = QStringLiteral("Add to Your Library");
}  // namespace

// The parent must not be null: its rect and events are used at once. The parent owns the overlay,
// which starts hidden and at the parent's size.
DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setGeometry(parent->rect());
  parent->installEventFilter(this);
  hide();
}

// No layout manages the overlay, so it follows the parent's resizes here. Returning false lets the
// parent still handle the event itself.
bool DropHighlight::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void DropHighlight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = paletteColor(PaletteColor::green);
  const QRectF box = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
  QColor wash = accent;
  wash.setAlphaF(0.06F);
  p.setPen(Qt::NoPen);
  p.setBrush(wash);
  p.drawRoundedRect(box, 14, 14);
  QPen dashed(accent, 3, Qt::CustomDashLine, Qt::FlatCap);
  // Dash lengths count in pen widths: at width 3 these are 8 px drawn and 6 px left open.
  dashed.setDashPattern({8.0 / 3, 6.0 / 3});
  p.setPen(dashed);
  p.setBrush(Qt::NoBrush);
  // Half the 3-px pen lies outside its path, so an inset of 1.5 keeps the stroke's outer edge on
  // the wash's edge; the radius shrinks with it, from 14 to 12.5.
  p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 12.5, 12.5);

  const QFont font = textFont(TextStyle::title3, QFont::DemiBold);
  const QFontMetricsF fm(font);
  const double iconSide = fm.height() * 0.9, gap = 6;
  // The 36 is 18 px of padding at either end, matching the icon's left offset below; the 20 leaves
  // 10 px above and below the text.
  const double w = iconSide + gap + fm.horizontalAdvance(kLabel) + 36, h = fm.height() + 20;
  const QRectF capsule(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
  QColor glass = paletteColor(PaletteColor::card);
  glass.setAlphaF(0.92F);
  p.setPen(QPen(paletteColor(PaletteColor::line), 1));
  p.setBrush(glass);
  p.drawRoundedRect(capsule, h / 2, h / 2);
  icons::paint(p, QRectF(capsule.left() + 18, capsule.center().y() - iconSide / 2, iconSide, iconSide),
               QStringLiteral("plus.circle"), accent);
  p.setFont(font);
  p.setPen(paletteColor(PaletteColor::ink));
  p.drawText(QRectF(capsule.left() + 18 + iconSide + gap, capsule.top(), fm.horizontalAdvance(kLabel) + 2, h),
             Qt::AlignVCenter | Qt::AlignLeft, kLabel);
}

QList<QUrl> droppedFiles(const QMimeData* mime) {
  QList<QUrl> files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url;
  return files;
}

FileDropTarget::FileDropTarget(QWidget* target, std::function<bool()> accepts)
    : QObject(target), target_(target), accepts_(std::move(accepts)), highlight_(new DropHighlight(target)) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

// Does nothing when the state is unchanged, so targetedChanged fires on real changes only.
void FileDropTarget::setTargeted(bool targeted) {
  if (targeted == targeted_) return;
  targeted_ = targeted;
  highlight_->setVisible(targeted);
  // Siblings created after the highlight would otherwise be stacked above it.
  if (targeted) highlight_->raise();
  emit targetedChanged(targeted);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target_) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (droppedFiles(drag->mimeData()).isEmpty()) return false;
      // Followed either way so a refused drop can say why; only a welcome one is highlighted.
      drag->acceptProposedAction();
      setTargeted(accepts_());
      return true;
    }
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // accepts_ isn't asked again while hovering, so the highlight keeps the answer given on
      // entry.
      if (droppedFiles(drag->mimeData()).isEmpty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave:
      setTargeted(false);
      return false;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QList<QUrl> files = droppedFiles(drop->mimeData());
      // A drop isn't followed by a DragLeave, so the highlight is cleared here, before either
      // signal's handlers run.
      setTargeted(false);
      if (files.isEmpty()) return false;
      if (!accepts_()) {
        // Not taken: the source keeps its files and doesn't count them as added.
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        emit refused(files);
        return true;
      }
      drop->acceptProposedAction();
      emit dropped(files);
      return true;
    }
    default: return false;
  }
}

}  // namespace vesk::window
