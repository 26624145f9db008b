/*
 * Shows a selection of several books: a fan of the first covers, a count with a summary, and
 * buttons that act on the whole selection. The widgets are made once, and setBooks() fills them
 * again for each new selection, including the set of ids that the buttons pass to the model.
 * CoverFan keeps its own copies of the books it paints and repaints when the cover cache reports
 * something that concerns one of them.
 */
#include "vesk/libraryviews/several_books.h"

#include "vesk/libraryviews/book_cover.h"
#include "vesk/preparation/cover_cache.h"
#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/window/fonts.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk::libraryviews {

namespace {

// The fan's height, and the room its turned and moved covers need across.
constexpr int kFanHeight = 170;
constexpr int kFanWidth = 240;
// Room above the stack. With the height of 170 and the 12 below, the fan asks for 240 by 206.
constexpr int kFanTop = 24;

}  // namespace

CoverFan::CoverFan(shell::AppModel& model, std::vector<library::Book> books, QWidget* parent)
    : QWidget(parent), model_(model), books_(std::move(books)) {
  // Books past the limit are dropped here, so painting and the cache handler deal only with covers
  // that are shown.
  if (books_.size() > static_cast<std::size_t>(kFanCovers)) books_.resize(kFanCovers);
  // Fixed both ways, so a layout gives the fan exactly its size hint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A cover drawn from colours turns into the picture when the cache brings it.
  const auto arrived = [this](const QString& sha256) {
    // The cache serves the whole library, so a change repaints the fan only when it concerns a
    // book shown here.
    if (std::any_of(books_.begin(), books_.end(), [&](const library::Book& b) { return coverConcerns(b, sha256); }))
      update();
  };
  connect(&model_.covers(), &CoverCache::colourChanged, this, arrived);
  connect(&model_.covers(), &CoverCache::imagesChanged, this, arrived);
}

void CoverFan::setBooks(std::vector<library::Book> books) {
  // Cut before the comparison: a selection that differs only past the last shown cover causes no
  // repaint.
  if (books.size() > static_cast<std::size_t>(kFanCovers)) books.resize(kFanCovers);
  if (books == books_) return;
  books_ = std::move(books);
  update();
}

// A little room below: the turned covers reach past the stack's height.
QSize CoverFan::sizeHint() const { return {kFanWidth, kFanTop + kFanHeight + 12}; }

void CoverFan::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const CoverMetrics& cover = coverMetrics(CoverSize::detail);
  // The stack's middle, 24 + 85 = 109 from the top, and not the middle of the widget.
  const QPointF centre(width() / 2.0, kFanTop + kFanHeight / 2.0);
  for (int i = 0; i < static_cast<int>(books_.size()); ++i) {
    const FanPlacement place = fanPlacement(i);
    p.save();
    // Moved, then turned about the cover's own centre: later covers lie on the earlier ones.
    p.translate(centre + QPointF(place.dx, place.dy));
    p.rotate(place.degrees);
    // Half the cover's size to the left and up puts its centre on the origin, which is the point
    // the rotation turns about.
    paintBookCover(p, QPointF(-cover.width / 2, -cover.height() / 2), books_[static_cast<std::size_t>(i)],
                   CoverSize::detail, &model_.covers());
    p.restore();
  }
}

// Builds everything with empty texts and no covers, then lets setBooks() fill it, so the first
// selection takes the same path as later ones.
SeveralBooksInspector::SeveralBooksInspector(shell::AppModel& model, const window::WindowActions& actions,
                                             const std::vector<const library::Book*>& books, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(18);
  fan_ = new CoverFan(model, {}, this);
  layout->addWidget(fan_, 0, Qt::AlignHCenter);

  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  title_ = textLabel(QString(), window::serifFont(22), this);
  title_->setAlignment(Qt::AlignHCenter);
  titles->addWidget(title_);
  summary_ = secondaryLabel(QString(), window::textFont(window::TextStyle::callout), this);
  summary_->setAlignment(Qt::AlignHCenter);
  titles->addWidget(summary_);
  layout->addLayout(titles);

  // Becomes null if the model goes first, which is why each handler tests it before use. The undo
  // stack is captured as a plain pointer and must outlive the buttons.
  QPointer<shell::AppModel> m(&model);
  QUndoStack* undo = actions.undo;
  auto* buttons = new QWidget(this);
  buttons->setMaximumWidth(260);
  auto* column = new QVBoxLayout(buttons);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto add = [&](const QString& text) {
    auto* button = new QPushButton(text, buttons);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(28);
    column->addWidget(button);
    return button;
  };
  putOn_ = add(QStringLiteral("Put on Readers"));
  // ids_ is read at the click and not copied here, so the button acts on the latest selection.
  connect(putOn_, &QPushButton::clicked, this, [this, m, undo] {
    if (m) m->setOnReaders(ids_, true, undo);
  });
  takeOff_ = add(QStringLiteral("Take Off Readers"));
  connect(takeOff_, &QPushButton::clicked, this, [this, m, undo] {
    if (m) m->setOnReaders(ids_, false, undo);
  });
  addTo_ = new QToolButton(buttons);
  addTo_->setText(QStringLiteral("Add to Collection"));
  addTo_->setPopupMode(QToolButton::InstantPopup);
  addTo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  addTo_->setMinimumHeight(28);
  auto* menu = new QMenu(addTo_);
  // Filled afresh at each opening, so it lists the collections of that moment. Each action copies
  // the ids then, and so applies to the books that were selected when the menu opened.
  connect(menu, &QMenu::aboutToShow, menu, [this, menu, m] {
    menu->clear();
    if (!m) return;
    for (const QString& name : m->collections())
      menu->addAction(menuText(name), menu, [m, ids = ids_, name] {
        if (m) m->addToCollection(ids, name);
      });
  });
  addTo_->setMenu(menu);
  column->addWidget(addTo_);
  export_ = add(QStringLiteral("Export Originals\u2026"));
  connect(export_, &QPushButton::clicked, this, [this, m] {
    if (m) m->exportOriginals(ids_);
  });
  trash_ = add(QStringLiteral("Move to Trash"));
  connect(trash_, &QPushButton::clicked, this, [this, m, undo] {
    if (m) m->moveToTrash(ids_, undo);
  });
  // As wide as the column allows, up to 260, centred.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  // The large stretch gives the buttons nearly all the width until they reach their maximum.
  // Beyond that the sides share the rest: at 400 across, about 70 each.
  centred->addWidget(buttons, 100);
  centred->addStretch(1);
  layout->addLayout(centred);
  layout->addStretch(1);
  setBooks(books);
}

// The pointers must not be null. They are needed only during the call, since the fan gets copies
// and the buttons get ids.
void SeveralBooksInspector::setBooks(const std::vector<const library::Book*>& books) {
  std::vector<library::Book> fanned;
  for (std::size_t i = 0; i < books.size() && i < static_cast<std::size_t>(kFanCovers); ++i) fanned.push_back(*books[i]);
  fan_->setBooks(std::move(fanned));
  title_->setText(QString::number(books.size()) + QStringLiteral(" Books Selected"));
  summary_->setText(severalBooksSummary(books, model_.readers()));
  ids_.clear();
  ids_.reserve(static_cast<qsizetype>(books.size()));
  for (const library::Book* b : books) ids_.insert(b->id);
  // A mixed selection shows both buttons, a uniform one only the button that would change
  // something. An empty list hides both, as any_of finds nothing in it.
  putOn_->setVisible(std::any_of(books.begin(), books.end(), [](const library::Book* b) { return !b->onReaders; }));
  takeOff_->setVisible(std::any_of(books.begin(), books.end(), [](const library::Book* b) { return b->onReaders; }));
}

// Tests the button's own hidden flag, so the answer also holds before the inspector is on screen,
// when isVisible() would be false.
QPushButton* SeveralBooksInspector::putOn() const { return putOn_->isHidden() ? nullptr : putOn_; }

QPushButton* SeveralBooksInspector::takeOff() const { return takeOff_->isHidden() ? nullptr : takeOff_; }

}  // namespace vesk::libraryviews
