/*
 * Builds the sidebar of the main window: a two-level tree whose rows are computed from the
 * AppModel, drawn by a delegate and kept in step with the model's signals. Data flows one way:
 * sidebarFacts gathers the facts, sidebarSections turns them into sections, and refresh fits the
 * item tree to them by reshape or, failing that, rebuild. Tree items carry section and row
 * numbers, so facts_, sections_ and the items must come from the same reading. User choices go
 * back to the AppModel, and flags on the Sidebar stop programmatic selection and running renames
 * from being taken for new input.
 */
#include "vesk/window/sidebar.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/forget_reader_confirmation.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/message_width.h"
#include "vesk/window/plain_tooltip.h"
#include "vesk/window/preferences.h"
#include "vesk/window/sidebar_status.h"
#include "vesk/window/sidebar_texts.h"

#include <algorithm>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace vesk::window {

using shell::AppModel;
using Kind = SidebarRow::Kind;

namespace {

// Index into sections_, renumbered by place whenever the arrangement changes. It serves to look
// things up and not to recognise a row, which is the key's task.
constexpr int kSectionRole = Qt::UserRole + 1;
constexpr int kRowRole = Qt::UserRole + 2;  // -1 for a section header
constexpr int kKeyRole = Qt::UserRole + 3;  // what the row stands for, kept while rows come and go
// Pixels from the row's left edge: the icon spans 10 to 26, which leaves a gap of 8 before the
// text at 34.
constexpr int kIconLeft = 10, kIconSide = 16, kTextLeft = 34, kAccessory = 16;

// Painting, tooltip and click all take the accessory's place from here, so what is drawn and what
// reacts coincide. For a row at 0,0 of 200 by 28, right() is 199 and the centre is at y 13, which
// gives a 16 pixel square at 175,5.
QRect accessoryRect(const QRect& row) {
  return {row.right() - 8 - kAccessory, row.center().y() - kAccessory / 2, kAccessory, kAccessory};
}

// A row's identity across changes of the list around it.
QString rowKey(const SidebarRow& row, const SidebarFacts& facts) {
  // The key leaves out badge, detail and position, so a row whose count changes or that moves down
  // by one is still the same row. Prompts are keyed by the device or card they stand for, because
  // their index shifts when an earlier one goes.
  switch (row.kind) {
    case Kind::install: return QStringLiteral("install");
    case Kind::devicePrompt:
      return QStringLiteral("device %1").arg(facts.unknown[static_cast<std::size_t>(row.index)].registryID);
    case Kind::cardPrompt: return QStringLiteral("card ") + facts.cards[static_cast<std::size_t>(row.index)].root;
    case Kind::item: break;
  }
  if (!row.tag) return QStringLiteral("item ") + row.title;
  // Kind and shelf are part of the key, so two items with the same text but of different kinds
  // stay apart. A reader's text is its id, so renaming it keeps the row, while a collection's text
  // is its name, so a rename yields a new key.
  return QStringLiteral("item %1 %2 ").arg(int(row.tag->kind)).arg(int(row.tag->shelf)) + row.tag->text;
}

// One item of the list as it should stand: a section's header (row -1) or a row.
struct WantedItem {
  QString key;
  // Index into sections_, as row is an index into that section's rows; place copies both onto the
  // tree item.
  int section;
  int row;
};

}  // namespace

// Takes a snapshot of what the rows depend on. Row indexes later point into the lists collected
// here, so the order of readers, unknown devices and cards must stay as it is once sections have
// been made from it.
SidebarFacts sidebarFacts(const AppModel& model) {
  SidebarFacts f;
  f.scenario = model.scenario();
  // Counted in place: the facts are read again on every change of the books or the hub.
  const auto& books = model.books();
  f.trashedCount = std::count_if(books.begin(), books.end(), [](const library::Book& b) { return b.trashed; });
  // The library count leaves out the trash: 10 books of which 3 are trashed count as 7.
  f.libraryCount = static_cast<qsizetype>(books.size()) - f.trashedCount;
  f.attentionCount = model.attentionCount();
  f.collections = model.collections();
  // Fetched once before the loop, so each reader costs a set lookup.
  const QSet<QString> connected = model.connectedReaderIDs();
  for (const library::Reader& reader : model.readers()) {
    const auto sync = model.sync(reader.id);
    // The values are matched to the fields of SidebarReader by position, so a change in the order
    // of either must be made in both.
    f.readers.push_back({reader, model.readerStatusLine(reader.id), sync.phase == library::SyncPhase::unknown,
                         connected.contains(reader.id), sync.phase == library::SyncPhase::syncing,
                         readerSyncFraction(sync.stage, sync.percent)});
  }
  // Without a hub the device and card lists stay empty, and hasHub keeps its initial value.
  if (const auto& hub = model.hub()) {
    f.hasHub = true;
    f.unknown = hub->unknown();
    f.cards = hub->unknownCards();
  }
  return f;
}

// Draws the rows: icon, title, an optional second line, a count and the reader's accessory;
// and edits a name in place (Return or leaving the field commits).
class SidebarDelegate final : public QStyledItemDelegate {
 public:
  // The delegate keeps no row data of its own. It looks everything up through the sidebar at the
  // moment of use, so a refresh needs no message to it.
  explicit SidebarDelegate(Sidebar* sidebar) : QStyledItemDelegate(sidebar), sidebar_(sidebar) {}

  // A null row means a header: the first one at the top level is 26 high and the others 30, the
  // extra serving as space above the section. Rows are 28 high, or 40 with a second line, which is
  // why the list must not assume uniform heights.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const SidebarRow* row = sidebar_->rowAt(index);
    if (!row) return {200, index.row() == 0 && !index.parent().isValid() ? 26 : 30};
    return {200, row->detail.isEmpty() ? 28 : 40};
  }

  // Layers are painted from back to front: selection, icon, accessory or count, text and last the
  // focus ring. Both ways out restore the painter, since the view goes on to use it for the next
  // row.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const SidebarRow* row = sidebar_->rowAt(index);
    // The keyboard's place: a ring around the current row while the list has the focus.
    const bool focused = option.state & QStyle::State_HasFocus;
    const QRectF ring = QRectF(r).adjusted(6.75, 1.75, -6.75, -1.75);
    if (!row) {
      paintHeader(*p, r, index);
      if (focused) paintFocusRing(*p, ring, 6, option.palette);
      p->restore();
      return;
    }
    if (option.state & QStyle::State_Selected) {
      p->setPen(Qt::NoPen);
      p->setBrush(paletteColor(PaletteColor::line));
      p->drawRoundedRect(QRectF(r).adjusted(6, 1, -6, -1), 6, 6);
    }
    const QColor ink = paletteColor(PaletteColor::ink);
    QColor tint = paletteColor(PaletteColor::green);
    if (row->tint == SidebarRow::Tint::rust) tint = paletteColor(PaletteColor::rustGlyph);
    if (row->tint == SidebarRow::Tint::secondary) tint = secondaryColor();
    const QFont body = textFont(TextStyle::body);
    const QFontMetrics fm(body);
    const bool twoLines = !row->detail.isEmpty();
    // A single line is centred in the row, while with two lines the title starts 4 below the top
    // to leave room for the detail. The icon and the count are aligned to the title line and not
    // to the row.
    const int titleTop = twoLines ? r.top() + 4 : r.center().y() - fm.height() / 2;
    const QRectF iconRect(r.left() + kIconLeft, titleTop + (fm.height() - kIconSide) / 2.0, kIconSide, kIconSide);
    paintIcon(*p, iconRect, *row, tint);

    // The right limit of the text, moved left by whatever is drawn at the trailing edge, so that
    // title and detail are elided before they reach it.
    int right = r.right() - 8;
    // Null for anything but a reader's row. The pointer leads into facts_ and is used within this
    // one paint only.
    const SidebarReader* reader = row->kind == Kind::item && row->index >= 0 && row->tag &&
                                          row->tag->kind == SidebarItem::Case::reader
                                      ? &sidebar_->facts_.readers[static_cast<std::size_t>(row->index)]
                                      : nullptr;
    // One thing at most takes the trailing edge: sync progress comes before the eject button, and
    // that before a count. In a row 200 wide at 0 the accessory starts at 175, so the text ends at
    // 169 and is 135 wide.
    if (reader && reader->syncing) {
      paintProgress(*p, accessoryRect(r), reader->syncFraction);
      right = accessoryRect(r).left() - 6;
    } else if (reader && reader->connected) {
      icons::paint(*p, accessoryRect(r).adjusted(2, 2, -2, -2), QStringLiteral("eject.fill"), secondaryColor());
      right = accessoryRect(r).left() - 6;
    } else if (row->badge > 0) {
      const QFont caption = textFont(TextStyle::callout);
      p->setFont(caption);
      p->setPen(secondaryColor());
      const QString count = QString::number(row->badge);
      const int w = QFontMetrics(caption).horizontalAdvance(count);
      p->drawText(QRect(right - w, titleTop, w, fm.height()), Qt::AlignRight | Qt::AlignVCenter, count);
      // Keeps 8 pixels between title and count: a count 14 wide moves the limit from 191 to 169.
      right -= w + 8;
    }

    p->setFont(body);
    p->setPen(row->kind == Kind::install ? paletteColor(PaletteColor::green) : ink);
    const int textWidth = right - (r.left() + kTextLeft);
    p->drawText(QRect(r.left() + kTextLeft, titleTop, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(row->title, Qt::ElideRight, textWidth));
    if (twoLines) {
      const QFont caption = textFont(TextStyle::caption);
      p->setFont(caption);
      p->setPen(reader && reader->statusRust ? paletteColor(PaletteColor::rust) : secondaryColor());
      const QFontMetrics cm(caption);
      p->drawText(QRect(r.left() + kTextLeft, titleTop + fm.height() + 1, textWidth, cm.height()),
                  Qt::AlignLeft | Qt::AlignVCenter, cm.elidedText(row->detail, Qt::ElideRight, textWidth));
    }
    if (focused) paintFocusRing(*p, ring, 6, option.palette);
    p->restore();
  }

  // Records the field with copies of the row's tag and title. If the rows are rebuilt while the
  // name is being typed, rebuild can still commit it, although the index and the row it came from
  // are gone.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QStringLiteral("Name"));
    field->setFrame(true);
    if (const SidebarRow* row = sidebar_->rowAt(index); row && row->tag)
      sidebar_->naming_ = {field, *row->tag, row->title};
    return field;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (const SidebarRow* row = sidebar_->rowAt(index)) static_cast<QLineEdit*>(editor)->setText(row->title);
  }

  // The item model passed in is left alone. The text goes to the AppModel by way of commitRename,
  // and the list shows whatever name the model then reports.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    sidebar_->commitRename(index, static_cast<QLineEdit*>(editor)->text());
  }

  // The field starts 4 pixels left of the title, so its text lands near where the drawn title
  // stood, and it ends 8 short of the row's right edge. A row 200 wide gets a field from 30 that
  // is 162 wide, centred vertically.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    const QRect r = option.rect;
    const int h = editor->sizeHint().height();
    editor->setGeometry(r.left() + kTextLeft - 4, r.top() + (r.height() - h) / 2, r.width() - kTextLeft - 4, h);
  }

  // The reader's eject button and sync circle are drawn, not widgets: their help is here.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() == QEvent::ToolTip) {
      const SidebarRow* row = sidebar_->rowAt(index);
      if (row && row->tag && row->tag->kind == SidebarItem::Case::reader && row->index >= 0 &&
          accessoryRect(option.rect).contains(event->pos())) {
        // An empty text means there is nothing to explain, and the event falls through to the
        // default help, which shows the item's own tooltip.
        const QString help = readerAccessoryText(sidebar_->facts_.readers[static_cast<std::size_t>(row->index)]);
        if (!help.isEmpty()) {
          // Given the accessory's rectangle, Qt hides the tip as soon as the pointer leaves it,
          // though it may still be over the same row.
          QToolTip::showText(event->globalPos(), plainTooltip(help), view, accessoryRect(option.rect));
          return true;
        }
      }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

  // A release over the drawn eject button ejects the reader. The condition mirrors paint, where a
  // syncing reader shows its progress circle in that place, so a click on the circle does not
  // eject. Returning true marks the event as handled.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const SidebarRow* row = sidebar_->rowAt(index);
      if (row && row->tag && row->tag->kind == SidebarItem::Case::reader && row->index >= 0) {
        const SidebarReader& reader = sidebar_->facts_.readers[static_cast<std::size_t>(row->index)];
        if (reader.connected && !reader.syncing && accessoryRect(option.rect).contains(mouse->position().toPoint())) {
          sidebar_->model_.eject(reader.reader.id);
          return true;
        }
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

 private:
  // Works from the section number stored on the item, since a header has no SidebarRow. An empty
  // storageKey marks a section that is fixed open, and it gets no chevron.
  void paintHeader(QPainter& p, const QRect& r, const QModelIndex& index) const {
    const QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    p.setFont(font);
    p.setPen(secondaryColor());
    const QString header = index.data(Qt::DisplayRole).toString();
    p.drawText(r.adjusted(kIconLeft + 2, 6, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, header);
    const SidebarSection& section = sidebar_->sections_[static_cast<std::size_t>(index.data(kSectionRole).toInt())];
    if (section.storageKey.isEmpty()) return;
    // Collapsible sections show their state by a chevron at the trailing edge. Only the chevron
    // turns: the focus ring drawn after it is the row's.
    const QRectF chevron(r.right() - 20, r.center().y() - 3, 10, 10);
    // Turns about the chevron's own centre: move the origin there, rotate, move it back. Rotating
    // by 90 degrees takes the arrow from pointing right to pointing down for an open section.
    p.save();
    p.translate(chevron.center());
    p.rotate(sidebar_->list_->isExpanded(index) ? 90 : 0);
    p.translate(-chevron.center());
    icons::paint(p, chevron, QStringLiteral("chevron.right"), secondaryColor());
    p.restore();
  }

  void paintIcon(QPainter& p, const QRectF& rect, const SidebarRow& row, const QColor& tint) const {
    icons::paint(p, rect, row.icon, tint);
    // A connected reader shows lines of text on its filled screen.
    if (row.icon == QLatin1String("rectangle.portrait.fill"))
      icons::paint(p, rect.adjusted(4.5, 4.5, -4.5, -4.5), QStringLiteral("text.alignleft"),
                   paletteColor(PaletteColor::paper));
  }

  // Draws a faint full circle and over it an arc for the part done.
  void paintProgress(QPainter& p, const QRect& rect, double fraction) const {
    const QRectF ring = QRectF(rect).adjusted(2, 2, -2, -2);
    QColor track = paletteColor(PaletteColor::pencil);
    track.setAlphaF(0.3F);
    p.setPen(QPen(track, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setPen(QPen(paletteColor(PaletteColor::green), 2, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The start at 90
    // * 16 is therefore the top, and the negative span runs clockwise: a fraction of 0.25 gives
    // -1440, a quarter turn. Clamping keeps a fraction outside 0 to 1 from drawing a wrong arc.
    p.drawArc(ring, 90 * 16, -qRound(std::clamp(fraction, 0.0, 1.0) * 360 * 16));
  }

  Sidebar* sidebar_;
};

// The list, its item model and the status are children of this widget. Signals are connected
// before the first refresh, so the expansion handlers are already in place when the rows are first
// built.
Sidebar::Sidebar(AppModel& model, WindowActions actions, SceneStorage& storage, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), storage_(storage), list_(new QTreeView(this)),
      items_(new QStandardItemModel(this)), status_(new SidebarStatus(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(list_, 1);
  layout->addWidget(status_);

  list_->setModel(items_);
  list_->setItemDelegate(new SidebarDelegate(this));
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  // With no indentation, child rows get the same rectangle as top-level ones, and the delegate's
  // fixed offsets hold for both.
  list_->setIndentation(0);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformRowHeights(false);
  // No click or key opens a name field by itself; startRename does so explicitly.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setMouseTracking(true);
  list_->setAccessibleName(QStringLiteral("Sidebar"));
  // Palette colours are copied when set, so this runs again whenever the appearance changes. The
  // list paints its background with Base, and the widget around it with Window, which takes effect
  // through autoFillBackground.
  auto paintShelf = [this] {
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, paletteColor(PaletteColor::shelf));
    list_->setPalette(pal);
    QPalette own = palette();
    own.setColor(QPalette::Window, paletteColor(PaletteColor::shelf));
    setPalette(own);
  };
  setAutoFillBackground(true);
  paintShelf();
  connect(&Appearance::current(), &Appearance::changed, this, paintShelf);

  connect(list_, &QTreeView::clicked, this, &Sidebar::activate);
  // Navigation hangs on the current row and not on the click, so arrow keys change the page as
  // well. While the code itself moves the selection, syncingSelection_ keeps that from being sent
  // back to the model as a user's choice.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (syncingSelection_) return;
    if (const SidebarRow* row = rowAt(index); row && row->tag) model_.setSidebar(row->tag);
  });
  // Over empty space indexAt gives an invalid index, for which contextMenu falls back to its
  // general entries.
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QMenu* menu = contextMenu(list_->indexAt(at))) menu->popup(list_->viewport()->mapToGlobal(at));
  });
  // This also fires when rebuild or reshape opens a section from its stored state; it then writes
  // back the value just read.
  connect(list_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    const auto& section = sections_[static_cast<std::size_t>(index.data(kSectionRole).toInt())];
    if (!section.storageKey.isEmpty()) storage_.setFlag(section.storageKey, true);
  });
  // The keyboard can collapse a header even where no chevron is shown, so a fixed section is
  // opened again at once.
  connect(list_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    const auto& section = sections_[static_cast<std::size_t>(index.data(kSectionRole).toInt())];
    if (section.storageKey.isEmpty()) list_->expand(index);  // fixed open
    else storage_.setFlag(section.storageKey, false);
  });

  // Several of these may fire for one event. That costs little, because refresh compares the new
  // rows with the old before it touches the list.
  for (auto signal : {&AppModel::booksChanged, &AppModel::collectionsChanged, &AppModel::readersChanged,
                      &AppModel::scenarioChanged, &AppModel::connectedChanged, &AppModel::simPhaseChanged,
                      &AppModel::stageChanged, &AppModel::syncPercentChanged})
    connect(&model_, signal, this, &Sidebar::refresh);
  connect(&model_, &AppModel::hubChanged, this, &Sidebar::refresh);
  connect(&model_, &AppModel::snapshotChanged, this, &Sidebar::refresh);
  // A change of page moves the selection only, with no need to read the facts again.
  connect(&model_, &AppModel::sidebarChanged, this, &Sidebar::selectFromModel);
  followStatusLines(model_, this, [this] { updateStatus(); });
  connect(&Preferences::shared(), &Preferences::sidebarStatusChanged, this, &Sidebar::updateStatus);
  connect(status_, &SidebarStatus::openSettings, this, [this] {
    if (actions_.openSettings) actions_.openSettings();
  });

  // The signals report later changes, so the first contents have to be fetched here.
  refresh();
  updateStatus();
}

Sidebar::~Sidebar() {
  // An open name field commits when it loses focus; the list goes first, while the rows it
  // reads still exist, and that last commit is dropped.
  closing_ = true;
  // Members such as sections_ are destroyed before the QWidget base deletes its children. Left to
  // the base, the list would outlive the rows its delegate reads.
  delete list_;
}

// Translates a tree index into its row, or null for an invalid index and for a header. The pointer
// leads into sections_ and goes stale with the next refresh, so callers copy what they need before
// a call that may cause one.
const SidebarRow* Sidebar::rowAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const int row = index.data(kRowRole).toInt();
  const int section = index.data(kSectionRole).toInt();
  // While reshape runs, items may still carry numbers from the former arrangement, which can lie
  // beyond the new one. The bounds check turns those into null.
  if (row < 0 || section < 0 || section >= static_cast<int>(sections_.size())) return nullptr;
  const auto& rows = sections_[static_cast<std::size_t>(section)].rows;
  return row < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(row)] : nullptr;
}

// Reads the model anew and changes the list as little as it can. It works out everything from
// scratch each time, so it does not matter which signal called it or how many changes came
// together.
void Sidebar::refresh() {
  SidebarFacts facts = sidebarFacts(model_);
  auto sections = sidebarSections(facts);
  // Readers are compared separately because the delegate takes the sync fraction and the
  // connection straight from facts_, where a change need not show in the sections.
  if (sections == sections_ && facts.readers == facts_.readers) return;
  // Facts and sections are replaced together before the tree is touched, as the row indexes in the
  // new sections refer to the new facts.
  facts_ = std::move(facts);
  // With both ends given, std::equal is also false when the number of sections differs.
  const bool sameHeaders = std::equal(sections.begin(), sections.end(), sections_.begin(), sections_.end(),
                                      [](const SidebarSection& a, const SidebarSection& b) { return a.header == b.header; });
  sections_ = std::move(sections);
  // Rows that come or go are inserted or removed where they stand: the others keep their
  // selection and an open name field. A new arrangement of sections is drawn afresh.
  if (items_->rowCount() == 0 || !sameHeaders || !reshape()) rebuild();
  // What is drawn from facts_ alone, such as the progress circle, changes no item data, so the
  // view has to be told to repaint.
  list_->viewport()->update();
}

// Fits the existing items to sections_ in three steps: list the wanted keys, remove and insert
// until the items match them, then renumber and relabel every item. A false result can leave the
// tree half changed, and the caller must then rebuild it.
bool Sidebar::reshape() {
  std::vector<WantedItem> top;
  std::vector<std::vector<WantedItem>> children(sections_.size());
  for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
    const SidebarSection& section = sections_[static_cast<std::size_t>(s)];
    // Rows of a section without a header stand at the top level among the headers of the others.
    auto& into = section.header.isEmpty() ? top : children[static_cast<std::size_t>(s)];
    if (!section.header.isEmpty()) top.push_back({QStringLiteral("section ") + section.header, s, -1});
    for (int r = 0; r < static_cast<int>(section.rows.size()); ++r)
      into.push_back({rowKey(section.rows[static_cast<std::size_t>(r)], facts_), s, r});
  }
  // Brings `parent`'s items to `wanted` by removing and inserting; false when the rows kept
  // stand in another order.
  const auto arrange = [](QStandardItem* parent, const std::vector<WantedItem>& wanted) {
    QSet<QString> keys;
    for (const WantedItem& w : wanted) keys.insert(w.key);
    // Runs from the bottom up, because removing a row shifts those after it.
    for (int i = parent->rowCount() - 1; i >= 0; --i)
      if (!keys.contains(parent->child(i)->data(kKeyRole).toString())) parent->removeRow(i);
    // Checks that the rows kept appear in the wanted order, gaps allowed. Kept A, C fits wanted A,
    // B, C, but kept C, A does not, since nothing is left to match A after C. A key that stands
    // more often in the tree than is wanted fails in the same way.
    std::size_t next = 0;
    for (int i = 0; i < parent->rowCount(); ++i) {
      const QString key = parent->child(i)->data(kKeyRole).toString();
      while (next < wanted.size() && wanted[next].key != key) ++next;
      if (next == wanted.size()) return false;
      ++next;
    }
    // After that check, a mismatch at i can only mean that the wanted row is missing there. With
    // A, C standing and A, B, C wanted, B goes in at 1 and C is then met at 2.
    for (int i = 0; i < static_cast<int>(wanted.size()); ++i) {
      const WantedItem& w = wanted[static_cast<std::size_t>(i)];
      if (i < parent->rowCount() && parent->child(i)->data(kKeyRole).toString() == w.key) continue;
      auto* item = new QStandardItem;
      // Only the key is set here. The missing section number is what marks the item as fresh
      // further down, until place fills it in.
      item->setData(w.key, kKeyRole);
      parent->insertRow(i, item);
    }
    return true;
  };
  // Removing the current row makes Qt move the current index to a neighbour, which without this
  // flag would switch the page.
  syncingSelection_ = true;
  // Each way out goes through here, so the flag cannot stay raised and leave the list deaf to the
  // user.
  const auto done = [this](bool fits) {
    syncingSelection_ = false;
    return fits;
  };
  if (!arrange(items_->invisibleRootItem(), top)) return done(false);
  for (int i = 0; i < static_cast<int>(top.size()); ++i) {
    QStandardItem* item = items_->item(i);
    const WantedItem& w = top[static_cast<std::size_t>(i)];
    // Has to be read before place, which sets the very role tested here.
    const bool fresh = !item->data(kSectionRole).isValid();
    // Kept items need this as much as new ones: a row inserted at 1 turns the old row 1 into row
    // 2, and its stored number would otherwise lead to its neighbour.
    place(*item, w.section, w.row);
    if (w.row >= 0) continue;
    if (!arrange(item, children[static_cast<std::size_t>(w.section)])) return done(false);
    for (int j = 0; j < item->rowCount(); ++j) {
      const WantedItem& c = children[static_cast<std::size_t>(w.section)][static_cast<std::size_t>(j)];
      place(*item->child(j), c.section, c.row);
    }
    const SidebarSection& section = sections_[static_cast<std::size_t>(w.section)];
    // A section new to the list opens as its stored state says.
    if (fresh) list_->setExpanded(item->index(), section.storageKey.isEmpty() || storage_.flag(section.storageKey, true));
  }
  // The flag is lowered first, as selectFromModel raises and lowers it on its own. The selection
  // is then set from the model, whose page may have gained or lost its row.
  done(true);
  selectFromModel();
  return true;
}

// Stores the numbers first and then the texts and flags. The section and row must be valid in
// sections_, with -1 as the row of a header.
void Sidebar::place(QStandardItem& item, int section, int row) {
  item.setData(section, kSectionRole);
  item.setData(row, kRowRole);
  if (row < 0) {
    item.setText(sections_[static_cast<std::size_t>(section)].header);
    // A header is enabled, so it can be clicked and reached, but it is not selectable because it
    // stands for no page.
    item.setFlags(Qt::ItemIsEnabled);
    return;
  }
  const SidebarRow& r = sections_[static_cast<std::size_t>(section)].rows[static_cast<std::size_t>(row)];
  item.setText(r.title);
  describe(item, r);
  Qt::ItemFlags flags = Qt::ItemIsEnabled;
  // Rows without a tag, such as prompts, start an action instead of showing a page and so cannot
  // be selected.
  if (r.tag) flags |= Qt::ItemIsSelectable;
  // The view refuses to open an editor on an item without the editable flag, so this decides which
  // names can be changed in place.
  const bool renamable =
      r.tag && (r.tag->kind == SidebarItem::Case::collection || r.tag->kind == SidebarItem::Case::reader);
  if (renamable) flags |= Qt::ItemIsEditable;
  item.setFlags(flags);
}

// Drops the items and makes them again from sections_. Unlike reshape it can handle any
// arrangement, but the open name field is lost and has to be rescued by hand.
void Sidebar::rebuild() {
  // The list changes shape under an open name field: leaving the field commits it, as a click
  // elsewhere would. The rename runs once the rows are rebuilt.
  std::optional<Naming> typed;
  // When a rename is itself the cause of this rebuild, committing_ is set and the same text is not
  // committed a second time.
  if (naming_.field && naming_.field->isVisible() && !committing_) typed = naming_;
  naming_ = {};
  // The text is read before the items are cleared, as the field goes away with them.
  const QString typedText = typed ? typed->field->text() : QString();
  syncingSelection_ = true;
  items_->clear();
  for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
    const SidebarSection& section = sections_[static_cast<std::size_t>(s)];
    // Gives each item the key that reshape will look for on a later refresh; the two must spell
    // keys alike, headers included.
    auto makeRow = [&](int r) {
      auto* item = new QStandardItem;
      item->setData(rowKey(section.rows[static_cast<std::size_t>(r)], facts_), kKeyRole);
      place(*item, s, r);
      return item;
    };
    if (section.header.isEmpty()) {
      for (int r = 0; r < static_cast<int>(section.rows.size()); ++r) items_->appendRow(makeRow(r));
      continue;
    }
    auto* header = new QStandardItem;
    header->setData(QStringLiteral("section ") + section.header, kKeyRole);
    place(*header, s, -1);
    for (int r = 0; r < static_cast<int>(section.rows.size()); ++r) header->appendRow(makeRow(r));
    items_->appendRow(header);
    // The header has a valid index only once it is in the model, so it is opened after being
    // appended. With no stored state, a section starts open.
    list_->setExpanded(header->index(), section.storageKey.isEmpty() || storage_.flag(section.storageKey, true));
  }
  syncingSelection_ = false;
  selectFromModel();
  // Comes last because the rename may signal a change and lead back into refresh, which then finds
  // a complete list and a lowered flag.
  if (typed) rename(typed->tag, typed->title, typedText);
}

// Provides in words what the delegate draws: title and detail are joined as one text for assistive
// technology, for example "Title, detail". An empty tooltip clears the one a reused item may still
// have.
void Sidebar::describe(QStandardItem& item, const SidebarRow& row) const {
  item.setToolTip(row.kind == Kind::devicePrompt ? plainTooltip(row.detail)
                  : row.kind == Kind::cardPrompt
                      ? QStringLiteral("vesk doesn\u2019t know which reader this card is from. Choose its reader, and it is synced.")
                      : QString());
  item.setAccessibleText(row.detail.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.detail);
  // A reader's drawn accessory is named on its row.
  if (row.kind == Kind::item && row.index >= 0 && row.tag && row.tag->kind == SidebarItem::Case::reader)
    item.setAccessibleDescription(readerAccessoryText(facts_.readers[static_cast<std::size_t>(row.index)]));
}

// Goes through the tree in display order, each top item before its children, and returns the first
// match. Headers are passed over, since rowAt gives null for them.
QModelIndex Sidebar::findRow(const std::function<bool(const SidebarRow&)>& wanted) const {
  for (int i = 0; i < items_->rowCount(); ++i) {
    const QModelIndex top = items_->index(i, 0);
    if (const SidebarRow* row = rowAt(top); row && wanted(*row)) return top;
    for (int j = 0; j < items_->rowCount(top); ++j) {
      const QModelIndex child = items_->index(j, 0, top);
      if (const SidebarRow* row = rowAt(child); row && wanted(*row)) return child;
    }
  }
  return {};
}

// A row without a tag never matches, because an empty optional is not equal to a value.
QModelIndex Sidebar::indexOf(const SidebarItem& item) const {
  return findRow([&](const SidebarRow& row) { return row.tag == item; });
}

// For prompts, n is the position in the list of unknown devices or cards. For the install row it
// is ignored.
QModelIndex Sidebar::indexOfRow(SidebarRow::Kind kind, int n) const {
  return findRow([&](const SidebarRow& row) { return row.kind == kind && (kind == Kind::install || row.index == n); });
}

QModelIndex Sidebar::sectionIndex(const QString& header) const {
  for (int i = 0; i < items_->rowCount(); ++i)
    if (items_->item(i)->data(kRowRole).toInt() == -1 && items_->item(i)->text() == header) return items_->index(i, 0);
  return {};
}

// Brings the list's selection in line with the model's page. If the page has no row here, or there
// is none, the selection is cleared.
void Sidebar::selectFromModel() {
  const QModelIndex index = model_.sidebar() ? indexOf(*model_.sidebar()) : QModelIndex();
  // The current index alone does not tell enough: clearSelection leaves it where it was, so a row
  // can be current without being selected and must then be selected again.
  if (index == list_->currentIndex() && (!index.isValid() || list_->selectionModel()->isSelected(index))) return;
  syncingSelection_ = true;
  if (index.isValid()) list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  else list_->selectionModel()->clearSelection();
  syncingSelection_ = false;
}

// While the status is hidden its lines are not worked out. Showing it again arrives through the
// preference's signal, which leads here and fills them in.
void Sidebar::updateStatus() {
  const bool shown = Preferences::shared().sidebarStatus();
  status_->setVisible(shown);
  if (!shown) return;
  status_->setLines(statusLines(model_));
}

// Handles clicks on what is not a page. Item rows need nothing here, because the change of the
// current row has already told the model.
void Sidebar::activate(const QModelIndex& index) {
  const SidebarRow* row = rowAt(index);
  if (!row) {
    // A collapsible header opens and closes by a click.
    if (index.isValid() && !index.parent().isValid()) {
      const auto& section = sections_[static_cast<std::size_t>(index.data(kSectionRole).toInt())];
      if (!section.storageKey.isEmpty()) list_->setExpanded(index, !list_->isExpanded(index));
    }
    return;
  }
  switch (row->kind) {
    case Kind::install:
    case Kind::devicePrompt:
      if (actions_.openWindow) actions_.openWindow(QStringLiteral("install"));
      break;
    case Kind::cardPrompt:
      // The menu is the way to answer a card prompt, so a plain click opens it too, right below
      // the row.
      if (QMenu* menu = contextMenu(index)) menu->popup(list_->viewport()->mapToGlobal(list_->visualRect(index).bottomLeft()));
      break;
    case Kind::item: break;
  }
}

// Making the row current also shows its page, through the currentChanged handler, before the field
// opens.
void Sidebar::startRename(const QModelIndex& index) {
  list_->setCurrentIndex(index);
  list_->edit(index);
}

// The delegate's commit ends up here. The index can be out of date by then, and a row that is gone
// or has no tag drops the text.
void Sidebar::commitRename(const QModelIndex& index, const QString& text) {
  if (closing_) return;
  const SidebarRow* row = rowAt(index);
  if (!row || !row->tag) return;
  // Copies: the call may rebuild the rows.
  const SidebarItem tag = *row->tag;
  const QString title = row->title;
  // Cleared before the rename, so that a rebuild caused by it finds no field left to commit.
  naming_ = {};
  rename(tag, title, text);
}

// Shared by the normal commit and by rebuild. While the model call runs, committing_ tells a
// rebuild started from within it to leave the open field alone. A collection is addressed by its
// old title and a reader by its id; other kinds are left as they are.
void Sidebar::rename(const SidebarItem& tag, const QString& title, const QString& text) {
  committing_ = true;
  if (tag.kind == SidebarItem::Case::collection) model_.renameCollection(title, text);
  else if (tag.kind == SidebarItem::Case::reader) model_.renameReader(tag.text, text);
  committing_ = false;
}

// Returns at once and leaves the box open; the answer comes through the signal. The box deletes
// itself when closed.
void Sidebar::askEmptyTrash() {
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(QStringLiteral("Empty the Trash?"));
  box->setInformativeText(emptyTrashMessage(static_cast<qsizetype>(model_.trashedBooks().size())));
  QPushButton* empty = box->addButton(QStringLiteral("Empty Trash"), QMessageBox::DestructiveRole);
  box->addButton(QMessageBox::Cancel);
  // Pressing Return on the open box cancels, so the trash cannot be emptied by a stray key.
  box->setDefaultButton(QMessageBox::Cancel);
  giveReadableWidth(*box);
  QPointer<Sidebar> self(this);
  // Cancel arrives through this signal as well, hence the comparison with the destructive button.
  connect(box, &QMessageBox::buttonClicked, this, [self, empty](QAbstractButton* clicked) {
    if (self && clicked == empty) self->model_.emptyTrash();
  });
  box->open();
}

// The reader is looked up afresh, as it may have gone while the menu was open; then nothing is
// asked.
void Sidebar::askForget(const QString& readerID) {
  if (const auto reader = model_.reader(readerID)) askForgetReader(this, model_, *reader, actions_.undo);
}

// Makes a new menu for each request and shows none itself; the caller pops it up, and closing
// deletes it. The rows may be refreshed while the menu is open, so the actions hold copies of ids,
// names and entries and never a pointer to a row.
QMenu* Sidebar::contextMenu(const QModelIndex& index) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<Sidebar> self(this);
  // Makes a handler bound to one scene name; the window is opened when the action is chosen.
  auto open = [self](const QString& scene) {
    return [self, scene] {
      if (self && self->actions_.openWindow) self->actions_.openWindow(scene);
    };
  };
  const SidebarRow* row = rowAt(index);
  const auto tag = row ? row->tag : std::nullopt;

  if (row && row->kind == Kind::devicePrompt) {
    const auto entry = facts_.unknown[static_cast<std::size_t>(row->index)];
    // The hub is asked for again when the action runs, since it may have gone since the menu was
    // built.
    menu->addAction(QStringLiteral("Try Again"), this, [self, entry] {
      if (self && self->model_.hub()) self->model_.hub()->retryPort(entry.registryID);
    });
    menu->addAction(QStringLiteral("Install vesk on This Reader\u2026"), this, open(QStringLiteral("install")));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Ignore Until Unplugged"), this, [self, entry] {
      if (self && self->model_.hub()) self->model_.hub()->ignoreUntilUnplugged(entry.registryID);
    });
    return menu;
  }
  if (row && row->kind == Kind::cardPrompt) {
    const auto card = facts_.cards[static_cast<std::size_t>(row->index)];
    menu->addSection(QStringLiteral("Whose card is this?"));
    for (const library::Reader& reader : model_.readers()) {
      QString title = cardMenuItem(reader.name);
      // A single ampersand in a menu text marks the shortcut letter, so it is doubled: a reader
      // named R&D becomes R&&D and is shown as R&D.
      menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")), this, [self, card, id = reader.id] {
        if (self && self->model_.hub()) self->model_.hub()->assignCard(card.root, id);
      });
    }
    menu->addSeparator();
    QString eject = QStringLiteral("Eject \u201C") + card.name + QStringLiteral("\u201D");
    menu->addAction(eject.replace(QLatin1Char('&'), QStringLiteral("&&")), this, [self, card] {
      if (!self || !self->model_.hub()) return;
      // The outcome is reported through a callback that may come later, so the model is held
      // weakly and not through the sidebar. The callback speaks up only when it is given a
      // failure.
      QPointer<AppModel> model(&self->model_);
      self->model_.hub()->unmountAndEject(card.root, [model, card](std::optional<QString> failure) {
        if (model && failure)
          model->setProblemAlert(QStringLiteral("\u201C") + card.name + QStringLiteral("\u201D couldn\u2019t be ejected: ") +
                                 *failure);
      });
    });
    return menu;
  }
  if (tag && tag->kind == SidebarItem::Case::trash) {
    QAction* empty = menu->addAction(QStringLiteral("Empty Trash\u2026"), this, &Sidebar::askEmptyTrash);
    // With no trashed book there is nothing to empty, and the entry is shown disabled.
    empty->setEnabled(std::any_of(model_.books().begin(), model_.books().end(),
                                   [](const library::Book& b) { return b.trashed; }));
    return menu;
  }
  if (tag && tag->kind == SidebarItem::Case::collection) {
    const QString name = tag->text;
    // The row is searched by name when the action is chosen, because an index taken now might
    // point elsewhere by then.
    menu->addAction(QStringLiteral("Rename\u2026"), this, [self, name] {
      if (self) self->startRename(self->indexOf(SidebarItem::ofCollection(name)));
    });
    menu->addAction(QStringLiteral("Delete Collection"), this, [self, name] {
      if (self) self->model_.deleteCollection(name, self->actions_.undo);
    });
    return menu;
  }
  if (tag && tag->kind == SidebarItem::Case::reader) {
    const SidebarReader reader = facts_.readers[static_cast<std::size_t>(row->index)];
    const QString id = reader.reader.id;
    QAction* sync = menu->addAction(QStringLiteral("Sync Now"), this, [self, id] {
      if (self) self->model_.syncNow(id);
    });
    // Syncing needs a connected reader, and one that is already syncing is not started again.
    sync->setEnabled(reader.connected && !reader.syncing);
    if (reader.connected) {
      menu->addAction(QStringLiteral("Eject"), this, [self, id] {
        if (self) self->model_.eject(id);
      });
    } else {
      menu->addAction(QStringLiteral("Connect\u2026"), this, [self, id] {
        if (!self) return;
        // The reader's page is chosen first, so the connect sheet opens over the reader it is
        // meant for.
        self->model_.setSidebar(SidebarItem::ofReader(id));
        self->model_.showConnectSheet(false);
      });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Rename\u2026"), this, [self, id] {
      if (self) self->startRename(self->indexOf(SidebarItem::ofReader(id)));
    });
    menu->addAction(QStringLiteral("Reading Appearance\u2026"), this, [self, id] {
      if (!self) return;
      // Page and appearance reader are both set before the window opens, so it finds the right
      // reader from the start.
      self->model_.setSidebar(SidebarItem::ofReader(id));
      self->model_.setAppearanceReader(id);
      if (self->actions_.openWindow) self->actions_.openWindow(QStringLiteral("appearance"));
    });
    menu->addSeparator();
    QAction* forget = menu->addAction(QStringLiteral("Forget This Reader\u2026"), this, [self, id] {
      if (self) self->askForget(id);
    });
    forget->setEnabled(model_.canForget(id));
    return menu;
  }
  // Reached for empty space, headers and rows without a menu of their own, such as the install
  // row.
  menu->addAction(QStringLiteral("New Collection\u2026"), this, [self] {
    if (self) self->model_.setNewCollectionSheet(true);
  });
  menu->addAction(QStringLiteral("Install vesk on a Reader\u2026"), this, open(QStringLiteral("install")));
  return menu;
}

}  // namespace vesk::window
