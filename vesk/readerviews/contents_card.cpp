#include "vesk/readerviews/contents_card.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/plain_tooltip.h"
#include "vesk/window/status_glyph.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::PaletteColor;
using window::TextStyle;

namespace {

constexpr int kStateWidth = 250;
constexpr int kPlaceWidth = 110;
constexpr int kGap = 12;
constexpr int kPad = 8;
// Room at the row's right end for the focus ring around its button.
constexpr int kRingRoom = 4;
// The state's glyph and the space after it.
constexpr int kGlyphRoom = 15;

bool fromElsewhere(const library::ReaderContent& c) { return c.tags.contains(library::ReaderContent::Tag::device); }

QFont idFont() {
  QFont f = window::monoFont(10);
  return f;
}

int buttonWidth(const library::ReaderContent& c) {
  const auto button = rowButton(c);
  if (!button) return 0;
  return QFontMetrics(window::textFont(TextStyle::body)).horizontalAdvance(button->text) + 8;
}

}  // namespace

// --- ContentsModel ---

void ContentsModel::setRows(std::vector<library::ReaderContent> rows, bool buttonsEnabled) {
  int buttonColumn = 0;
  for (const library::ReaderContent& c : rows) buttonColumn = std::max(buttonColumn, buttonWidth(c));
  KeyedRowsModel::setRows(std::move(rows));
  // Every row draws its button in the shared column, and greyed while removals wait.
  if (buttonsEnabled == buttonsEnabled_ && buttonColumn == buttonColumn_) return;
  buttonsEnabled_ = buttonsEnabled;
  buttonColumn_ = buttonColumn;
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

QVariant ContentsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const library::ReaderContent& c = entry(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return c.title + QStringLiteral(", ") + c.state + QStringLiteral(", ") + c.place;
  return {};
}

Qt::ItemFlags ContentsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractListModel::flags(index);
  if (index.isValid() && index.row() < rowCount() && fromElsewhere(entry(index.row())))
    flags |= Qt::ItemIsEditable;
  return flags;
}

// --- ContentsDelegate ---

QRect ContentsDelegate::buttonRect(const QRect& row, int buttonColumn, const library::ReaderContent& entry) {
  return rowGeometry(row, buttonColumn, entry).button;
}

QRect ContentsDelegate::ringRect(const QRect& row, int buttonColumn, const library::ReaderContent& entry) {
  const QRect button = buttonRect(row, buttonColumn, entry);
  return button.isEmpty() ? row.adjusted(0, 1, 0, -1) : button.adjusted(-kRingRoom, 0, kRingRoom, 0);
}

ContentsDelegate::RowGeometry ContentsDelegate::rowGeometry(const QRect& row, int buttonColumn,
                                                            const library::ReaderContent& entry) {
  RowGeometry g;
  const int columnW = buttonColumn > 0 ? buttonColumn + kGap + kRingRoom : 0;
  const int placeLeft = row.right() - columnW - kPlaceWidth;
  const int stateLeft = placeLeft - kGap - kStateWidth;
  const int textTop = row.top() + kPad;
  const int buttonW = rowButton(entry) ? buttonWidth(entry) : 0;
  g.stacked = stateLeft - kGap - row.left() < titleRoom;
  if (!g.stacked) {
    g.text = QRect(row.left(), textTop, stateLeft - kGap - row.left(), row.height() - 2 * kPad);
    g.state = QRect(stateLeft, row.top(), kStateWidth, row.height());
    g.place = QRect(placeLeft, row.top(), kPlaceWidth, row.height());
    if (buttonW > 0) g.button = QRect(row.right() + 1 - kRingRoom - buttonW, row.top() + kPad, buttonW, row.height() - 2 * kPad);
    return g;
  }
  // Stacked, the columns no longer line up across rows: the title lines take the row's width,
  // and the line under them holds the state, the place in the room its text needs, and the
  // row's button when it has one.
  const QFontMetrics callout(window::textFont(TextStyle::callout));
  const int lineHeight = callout.height();
  const int lineTop = row.bottom() - kPad - lineHeight;
  int end = row.right() + 1;
  if (buttonW > 0) {
    g.button = QRect(end - kRingRoom - buttonW, lineTop - 2, buttonW, lineHeight + 4);
    end = g.button.left() - kGap;
  }
  int placeW = std::min(kPlaceWidth, callout.horizontalAdvance(entry.place));
  // A place nobody knows ("—") gives its room to a state that needs it.
  const int stateNeeds = kGlyphRoom + callout.horizontalAdvance(entry.state);
  if (entry.place == QStringLiteral("—") && end - placeW - kGap - row.left() < stateNeeds) placeW = 0;
  g.text = QRect(row.left(), textTop, row.width(), lineTop - 4 - textTop);
  g.place = QRect(end - placeW, lineTop, placeW, lineHeight);
  g.state = QRect(row.left(), lineTop, std::max(0, end - (placeW > 0 ? placeW + kGap : 0) - row.left()), lineHeight);
  return g;
}

int ContentsDelegate::rowHeight(int width, int buttonColumn, const library::ReaderContent& entry) {
  int h = QFontMetrics(window::serifFont(15)).height() + 1 + QFontMetrics(window::textFont(TextStyle::caption)).height();
  if (fromElsewhere(entry)) h += 1 + QFontMetrics(idFont()).height();
  if (rowGeometry(QRect(0, 0, width, h), buttonColumn, entry).stacked)
    h += 4 + QFontMetrics(window::textFont(TextStyle::callout)).height();
  return h + 2 * kPad + 1;
}

QRect ContentsDelegate::idRect(const QRect& row, const ContentsModel& model, const library::ReaderContent& entry) {
  const QRect text = rowGeometry(row, model.buttonColumn(), entry).text;
  const int top = text.top() + QFontMetrics(window::serifFont(15)).height() + 1 +
                  QFontMetrics(window::textFont(TextStyle::caption)).height() + 1;
  return {text.left(), top, std::max(0, text.width()), QFontMetrics(idFont()).height()};
}

QSize ContentsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const ContentsModel*>(index.model());
  // Rows are as wide as the list, and their height follows from that width.
  const auto* view = qobject_cast<const QAbstractItemView*>(parent());
  const int width = view ? view->viewport()->width() : option.rect.width();
  return {width, rowHeight(width, model->buttonColumn(), model->entry(index.row()))};
}

void ContentsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const ContentsModel*>(index.model());
  const library::ReaderContent& c = model->entry(index.row());
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const QColor ink = window::paletteColor(PaletteColor::ink);
  const QColor secondary = window::secondaryColor();
  const auto button = rowButton(c);
  const RowGeometry g = rowGeometry(r, model->buttonColumn(), c);

  // Title, author and, for a book from elsewhere, its id.
  int y = g.text.top();
  const auto line = [&](const QString& text, const QFont& font, const QColor& color) {
    p->setFont(font);
    p->setPen(color);
    const QFontMetrics m(font);
    const QRect box(g.text.left(), y, std::max(0, g.text.width()), m.height());
    p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, m.elidedText(text, Qt::ElideRight, box.width()));
    y += m.height() + 1;
  };
  line(c.title, window::serifFont(15), ink);
  line(c.author, window::textFont(TextStyle::caption), secondary);
  if (fromElsewhere(c)) line(c.id, idFont(), secondary);

  // The state: the glyph and its text, centred on their line.
  const QFont callout = window::textFont(TextStyle::callout);
  const QFontMetrics cm(callout);
  const double glyph = 9;
  const QRectF glyphRect(g.state.left(), g.state.center().y() - glyph / 2.0, glyph, glyph);
  window::paintStatusGlyph(*p, glyphRect, c.status, std::nullopt, window::Appearance::current().kind());
  p->setFont(callout);
  p->setPen(c.status == library::CopyStatus::attention ? window::paletteColor(PaletteColor::rust) : ink);
  const QRect stateBox = g.state.adjusted(int(glyph) + 6, 0, 0, 0);
  p->drawText(stateBox, Qt::AlignLeft | Qt::AlignVCenter,
              cm.elidedText(c.state, Qt::ElideRight, std::max(0, stateBox.width())));

  // The place, right-aligned in its column.
  p->setPen(secondary);
  p->drawText(g.place, Qt::AlignRight | Qt::AlignVCenter, cm.elidedText(c.place, Qt::ElideLeft, g.place.width()));

  if (button) {
    const QRect b = g.button;
    QColor color = button->cancel ? ink : window::paletteColor(PaletteColor::rust);
    if (!model->buttonsEnabled()) color = secondary;
    p->setFont(window::textFont(TextStyle::body));
    p->setPen(color);
    p->drawText(b, Qt::AlignRight | Qt::AlignVCenter, button->text);
  }
  // The keyboard's place: a ring around the row's button, or the row, while the list has focus.
  if (option.state & QStyle::State_HasFocus) {
    const QRect ring = ringRect(r, model->buttonColumn(), c);
    QColor focus = option.palette.color(QPalette::Highlight);
    p->setPen(QPen(focus, 2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(QRectF(ring).adjusted(1, 1, -1, -1), 4, 4);
  }

  // The divider under every row.
  p->setPen(QPen(window::paletteColor(PaletteColor::line), 1));
  p->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
  p->restore();
}

bool ContentsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  const auto* rows = static_cast<const ContentsModel*>(model);
  const library::ReaderContent& c = rows->entry(index.row());
  if (event->type() == QEvent::MouseButtonPress && fromElsewhere(c) &&
      idRect(option.rect, *rows, c).contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    emit idPressed(index.row());
    return true;
  }
  if (event->type() != QEvent::MouseButtonRelease) return false;
  if (!rowButton(c) || !rows->buttonsEnabled()) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (!buttonRect(option.rect, rows->buttonColumn(), c).contains(mouse->position().toPoint())) return false;
  emit buttonClicked(index.row());
  return true;
}

bool ContentsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  const auto* rows = static_cast<const ContentsModel*>(index.model());
  const auto button = rowButton(rows->entry(index.row()));
  if (event->type() == QEvent::ToolTip && button && buttonRect(option.rect, rows->buttonColumn(), rows->entry(index.row())).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), window::plainTooltip(button->help), view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QWidget* ContentsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->setReadOnly(true);
  editor->setFrame(false);
  editor->setFont(idFont());
  editor->setTextMargins(0, 0, 0, 0);
  editor->setContentsMargins(0, 0, 0, 0);
  editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0; }"));
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Text, window::secondaryColor());
  editor->setPalette(palette);
  return editor;
}

void ContentsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  line->setText(static_cast<const ContentsModel*>(index.model())->entry(index.row()).id);
  line->selectAll();
}

void ContentsDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  const auto* model = static_cast<const ContentsModel*>(index.model());
  editor->setGeometry(idRect(option.rect, *model, model->entry(index.row())));
}

// --- ContentsCard ---

ContentsCard::ContentsCard(shell::AppModel& model, QWidget* parent)
    : QWidget(parent),
      app_(&model),
      heading_(textLabel({}, window::serifFont(22), false, this)),
      readText_(textLabel({}, window::textFont(TextStyle::callout), true, this)),
      tabs_(new QButtonGroup(this)),
      empty_(textLabel({}, window::textFont(TextStyle::callout), true, this)),
      model_(new ContentsModel(this)),
      list_(new QListView(this)),
      showAll_(new QPushButton(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  // Both wrap rather than hold the card wider than the room the window leaves it.
  heading_->setWordWrap(true);
  readText_->setWordWrap(true);
  readText_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  header->addWidget(heading_, 0, Qt::AlignBaseline);
  header->addStretch(1);
  header->addWidget(readText_, 0, Qt::AlignBaseline);
  column->addLayout(header);

  auto* tabRow = new QHBoxLayout;
  tabRow->setSpacing(0);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(this);
    b->setCheckable(true);
    b->setFont(window::textFont(TextStyle::callout));
    tabs_->addButton(b, i);
    tabRow->addWidget(b);
  }
  tabs_->button(0)->setChecked(true);
  auto* tabBox = new QWidget(this);
  tabBox->setLayout(tabRow);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabBox->setMaximumWidth(460);
  tabBox->setAccessibleName(tr("Show"));
  column->addWidget(tabBox, 0, Qt::AlignLeading);
  connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { setTab(ContentsTab(id)); });

  column->addWidget(empty_);
  list_->setModel(model_);
  auto* delegate = new ContentsDelegate(list_);
  list_->setItemDelegate(delegate);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  // Reached by Tab: the arrows move between rows, Space or Return removes or keeps the row's
  // copy, F2 opens its id for copying.
  list_->setFocusPolicy(Qt::StrongFocus);
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  list_->installEventFilter(this);
  list_->setMouseTracking(true);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A narrower list may stack its rows: they are laid out again, and the list grows to them.
  list_->setResizeMode(QListView::Adjust);
  column->addWidget(list_);
  connect(delegate, &ContentsDelegate::buttonClicked, this, &ContentsCard::toggle);
  connect(delegate, &ContentsDelegate::idPressed, this, [this](int row) { list_->edit(model_->index(row)); });

  showAll_->setFlat(true);
  showAll_->setFont(window::textFont(TextStyle::callout));
  showAll_->setCursor(Qt::PointingHandCursor);
  tint(showAll_, PaletteColor::green);
  column->addWidget(showAll_, 0, Qt::AlignLeading);
  connect(showAll_, &QPushButton::clicked, this, &ContentsCard::showAll);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] {
    tint(readText_, std::nullopt);
    tint(empty_, std::nullopt);
    tint(showAll_, PaletteColor::green);
    list_->viewport()->update();
  });
}

QPushButton* ContentsCard::tabButton(ContentsTab tab) const {
  return static_cast<QPushButton*>(tabs_->button(int(tab)));
}

void ContentsCard::set(const shell::ReaderDetail& detail, SyncPhase phase, const QDateTime& now) {
  heading_->setText(contentsHeading(detail));
  readText_->setText(contentsReadText(detail, now));
  const bool same = built_ && detail.reader.id == readerID_ && detail.contents == contents_ &&
                    removalButtonsEnabled(phase) == removalButtonsEnabled(phase_);
  readerID_ = detail.reader.id;
  phase_ = phase;
  if (same) return;
  contents_ = detail.contents;
  built_ = true;
  refresh();
}

void ContentsCard::setTab(ContentsTab tab) {
  tab_ = tab;
  tabs_->button(int(tab))->setChecked(true);
  refresh();
}

void ContentsCard::showAll() {
  all_ = true;
  refresh();
}

void ContentsCard::toggle(int row) {
  if (row < 0 || row >= model_->rowCount() || !app_) return;
  const library::ReaderContent& c = model_->entry(row);
  app_->toggleRemoval(readerID_, c.id, c.status != library::CopyStatus::remove);
}

bool ContentsCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::Resize) {
    // No frame and no scroll bars: the list's width is its rows'.
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().width() != resize->oldSize().width()) fitHeight(resize->size().width());
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const QModelIndex current = list_->currentIndex();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
      if (rowButton(model_->entry(current.row())) && model_->buttonsEnabled()) toggle(current.row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ContentsCard::fitHeight(int width) {
  // The page scrolls, not the list: it is as tall as its rows.
  int height = 0;
  for (int i = 0; i < model_->rowCount(); ++i)
    height += ContentsDelegate::rowHeight(width, model_->buttonColumn(), model_->entry(i));
  list_->setFixedHeight(height);
}

void ContentsCard::refresh() {
  const auto titles = tabTitles(contents_);
  for (int i = 0; i < 3; ++i) tabs_->button(i)->setText(titles[std::size_t(i)]);
  const auto listed = tabEntries(contents_, tab_);
  const int shown = shownRows(int(listed.size()), all_);
  std::vector<library::ReaderContent> rows;
  rows.reserve(std::size_t(shown));
  for (int i = 0; i < shown; ++i) rows.push_back(*listed[std::size_t(i)]);
  model_->setRows(std::move(rows), removalButtonsEnabled(phase_));
  empty_->setVisible(listed.empty());
  empty_->setText(emptyContentsText(tab_));
  list_->setVisible(shown > 0);
  fitHeight(list_->width());
  showAll_->setVisible(shown < int(listed.size()));
  showAll_->setText(showAllText(int(listed.size())));
}

}  // namespace vesk::readerviews
