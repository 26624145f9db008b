#include "vesk/savedviews/saved_row.h"

#include "vesk/savedviews/conflict_box.h"
#include "vesk/savedviews/note_field.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/link_button.h"
#include "vesk/window/palette.h"
#include "vesk/window/symbol_label.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <array>
#include <tuple>

namespace vesk::savedviews {
namespace {

using window::PaletteColor;

constexpr int kPadding = 16;
// Kept, not zero, so the hidden actions keep their place and stay reachable.
constexpr double kHiddenOpacity = 0.0001;

// The passage as one wrapping paragraph of three runs, built from text formats (never markup)
// and selectable; as tall as its text.
class PassageText final : public QTextEdit {
 public:
  explicit PassageText(const library::SavedItem& item, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QTextCursor cursor(document());
    QTextBlockFormat block;
    block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat format;
    format.setFont(window::serifFont(18));
    if (!item.before.isEmpty()) cursor.insertText(item.before + u' ', format);
    quoteStart_ = cursor.position();
    cursor.insertText(item.quote, format);
    quoteEnd_ = cursor.position();
    if (!item.after.isEmpty()) cursor.insertText(u' ' + item.after, format);
    colour();
    // Coloured again in place: a selection or the focus in the passage stays.
    connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] { colour(); });
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    QTextDocument* measure = document()->clone();
    measure->setTextWidth(std::max(1, width));
    const int height = static_cast<int>(std::ceil(measure->size().height()));
    delete measure;
    return height;
  }
  QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    const int height = heightForWidth(width());
    if (height != this->height()) setFixedHeight(height);
  }

 private:
  // The quote in ink, its surroundings in the secondary colour.
  void colour() {
    const int end = static_cast<int>(document()->characterCount()) - 1;
    const std::array<std::tuple<int, int, QColor>, 3> runs{{{0, quoteStart_, window::secondaryColor()},
                                                          {quoteStart_, quoteEnd_, window::paletteColor(PaletteColor::ink)},
                                                          {quoteEnd_, end, window::secondaryColor()}}};
    for (const auto& [from, to, tone] : runs) {
      if (from >= to) continue;
      QTextCursor run(document());
      run.setPosition(from);
      run.setPosition(to, QTextCursor::KeepAnchor);
      QTextCharFormat format;
      format.setForeground(tone);
      run.mergeCharFormat(format);
    }
  }

  int quoteStart_ = 0;
  int quoteEnd_ = 0;
};

// The passage behind a thin green bar at its leading edge.
class PassageBlock final : public QWidget {
 public:
  PassageBlock(const library::SavedItem& item, QWidget* parent) : QWidget(parent), text_(new PassageText(item, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 0, 0);
    layout->addWidget(text_);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return text_->heightForWidth(width - 14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor bar = window::paletteColor(PaletteColor::green);
    bar.setAlphaF(0.6);
    painter.fillRect(QRect(0, 0, 2, height()), bar);
  }

 private:
  PassageText* text_;
};

QLabel* captionLabel(const QString& text, QWidget* parent, std::optional<PaletteColor> tint = std::nullopt) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(window::textFont(window::TextStyle::caption));
  window::followTint(label, tint);
  return label;
}

}  // namespace

SavedRow::SavedRow(shell::AppModel& model, QUndoStack* undo, OpenWindow openWindow, const library::SavedItem& item,
                   QWidget* parent)
    : QWidget(parent),
      model_(model),
      undo_(undo),
      openWindow_(std::move(openWindow)),
      item_(item),
      layout_(new QVBoxLayout(this)),
      actions_(new QWidget(this)),
      actionsOpacity_(new QGraphicsOpacityEffect(actions_)) {
  setAttribute(Qt::WA_Hover);
  layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout_->setSpacing(10);
  buildPassage();
  buildPlace();
  buildNoteArea();

  auto* actionRow = new QHBoxLayout(actions_);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(14);
  auto* show = new window::LinkButton(tr("Show in the Book"), actions_);
  auto* copyButton = new window::LinkButton(tr("Copy"), actions_);
  auto* removeButton = new window::LinkButton(tr("Remove"), actions_);
  connect(show, &QPushButton::clicked, this, &SavedRow::showInBook);
  connect(copyButton, &QPushButton::clicked, this, &SavedRow::copy);
  connect(removeButton, &QPushButton::clicked, this, &SavedRow::remove);
  actionRow->addWidget(show);
  actionRow->addWidget(copyButton);
  actionRow->addWidget(removeButton);
  // Tab reaches the actions: they show while one of them has the focus, as under the pointer.
  for (QWidget* action : {static_cast<QWidget*>(show), static_cast<QWidget*>(copyButton), static_cast<QWidget*>(removeButton)})
    action->installEventFilter(this);
  actionRow->addStretch(1);
  actions_->setGraphicsEffect(actionsOpacity_);
  layout_->addWidget(actions_);

  connect(&model_, &shell::AppModel::savedSelectionChanged, this, &SavedRow::refreshSelection);
  refreshSelection();
}

void SavedRow::buildPassage() {
  if (item_.kind == library::SavedKind::passage) {
    passage_ = new PassageBlock(item_, this);
    // The text takes the press, for selecting by drag; a click without a drag still reaches
    // the row.
    passageText()->viewport()->installEventFilter(this);
  } else {
    auto* label = new QWidget(this);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new window::SymbolLabel(QStringLiteral("bookmark.fill"), 15, PaletteColor::ink, label);
    auto* text = new QLabel(tr("Bookmark"), label);
    text->setFont(window::serifFont(17));
    row->addWidget(symbol);
    row->addWidget(text);
    row->addStretch(1);
    passage_ = label;
  }
  layout_->insertWidget(0, passage_);
}

void SavedRow::buildPlace() {
  place_ = new QWidget(this);
  auto* row = new QHBoxLayout(place_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  for (const QString& text : {item_.place, item_.from, item_.collected}) row->addWidget(captionLabel(text, place_));
  if (item_.approximate) {
    auto* symbol = new window::SymbolLabel(QStringLiteral("location.slash"), 10, PaletteColor::rust, place_);
    auto* approximate = captionLabel(tr("Place approximate after an edition change"), place_, PaletteColor::rust);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(3);
    pair->addWidget(symbol);
    pair->addWidget(approximate);
    row->addLayout(pair);
  }
  row->addStretch(1);
  layout_->insertWidget(1, place_);
}

void SavedRow::buildNoteArea() {
  if (item_.hasConflict) {
    noteArea_ = new ConflictBox(model_, undo_, item_, this);
    noteField_ = nullptr;
  } else {
    noteField_ = new NoteField(model_, item_, this);
    noteArea_ = noteField_;
  }
  layout_->insertWidget(2, noteArea_);
}

void SavedRow::setItem(const library::SavedItem& item) {
  const library::SavedItem old = std::exchange(item_, item);
  if (old.kind != item.kind || old.before != item.before || old.quote != item.quote || old.after != item.after) {
    delete passage_;
    buildPassage();
  }
  if (old.place != item.place || old.from != item.from || old.collected != item.collected ||
      old.approximate != item.approximate) {
    delete place_;
    buildPlace();
  }
  if (old.hasConflict != item.hasConflict || (item.hasConflict && old.versions != item.versions)) {
    delete noteArea_;
    buildNoteArea();
  } else if (noteField_) {
    noteField_->setItem(item);
  }
  updateGeometry();
}

bool SavedRow::selected() const { return model_.savedSelection().contains(item_.id); }

double SavedRow::actionsOpacity() const { return actionsOpacity_->opacity(); }

void SavedRow::refreshSelection() {
  const QWidget* focused = QApplication::focusWidget();
  const bool focusedAction = focused && actions_->isAncestorOf(focused);
  actionsOpacity_->setOpacity(hovering_ || selected() || focusedAction ? 1.0 : kHiddenOpacity);
  setAccessibleDescription(selected() ? tr("Selected") : QString());
  update();
}

int layoutHeightFor(const QLayout* layout, int width) {
  return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

int SavedRow::heightForWidth(int width) const { return layoutHeightFor(layout_, width); }

void SavedRow::showInBook() {
  if (item_.bookID) model_.setAppearanceBookID(*item_.bookID);
  model_.setAppearancePlace(item_.anchor);
  if (openWindow_) openWindow_(QStringLiteral("appearance"));
}

void SavedRow::copy() { model_.copyPassage(QSet<QString>{item_.id}); }

void SavedRow::remove() { model_.removeSavedItems({item_.id}, undo_); }

void SavedRow::removeFromMenu() {
  model_.removeSavedItems(selected() ? model_.savedSelection() : QSet<QString>{item_.id}, undo_);
}

void SavedRow::paintEvent(QPaintEvent*) {
  const bool isSelected = selected();
  if (!isSelected && !hovering_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  QColor fill = isSelected ? accent : window::paletteColor(PaletteColor::card);
  QColor outline = isSelected ? accent : window::paletteColor(PaletteColor::line);
  if (isSelected) {
    fill.setAlphaF(0.1);
    outline.setAlphaF(0.6);
  }
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 12, 12);
}

void SavedRow::enterEvent(QEnterEvent*) {
  hovering_ = true;
  refreshSelection();
}

void SavedRow::leaveEvent(QEvent*) {
  hovering_ = false;
  refreshSelection();
}

QTextEdit* SavedRow::passageText() const { return passage_ ? passage_->findChild<QTextEdit*>() : nullptr; }

void SavedRow::clickSelect(Qt::KeyboardModifiers modifiers) {
  auto selection = model_.savedSelection();
  if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
    if (!selection.remove(item_.id)) selection.insert(item_.id);
  } else {
    selection = {item_.id};
  }
  model_.setSavedSelection(selection);
}

void SavedRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  clickSelect(event->modifiers());
  event->accept();
}

bool SavedRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && actions_->isAncestorOf(widget)) refreshSelection();
  QTextEdit* text = passageText();
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (text && watched == text->viewport() && (press || event->type() == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (press && mouse->button() == Qt::LeftButton) {
      pressedAt_ = mouse->position().toPoint();
      pressedOnText_ = true;
    } else if (!press && mouse->button() == Qt::LeftButton && pressedOnText_) {
      pressedOnText_ = false;
      const bool dragged =
          (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance();
      if (!dragged) clickSelect(mouse->modifiers());
    }
  }
  return QWidget::eventFilter(watched, event);
}

QMenu* SavedRow::contextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(tr("Show in the Book"), this, &SavedRow::showInBook);
  menu->addAction(tr("Copy as Quote"), this, &SavedRow::copy);
  menu->addSeparator();
  menu->addAction(tr("Remove"), this, &SavedRow::removeFromMenu);
  return menu;
}

void SavedRow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = contextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace vesk::savedviews
