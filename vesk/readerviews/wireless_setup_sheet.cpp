/*
 * Runs the dialog that puts a reader on a Wi-Fi network and pairs it with this computer. start()
 * reads the reader's state and then scans, while the buttons call scan() and join(). The requests
 * are static coroutines that hold the hub by shared pointer and the sheet by QPointer, so each
 * takes what it needs before its wait and checks the sheet again after it. Results land in plain
 * members; fillList() rebuilds the rows from them, and refresh() derives visibility, texts and
 * enabled buttons. A change that affects the rows therefore needs fillList() first and refresh()
 * after it.
 */
#include "vesk/readerviews/wireless_setup_sheet.h"

#include "vesk/links/protocol_failure.h"
#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/core/detached_task.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::TextStyle;

namespace {

// fillList() writes these roles; the delegate and the selection handler read them back. Starting
// at Qt::UserRole keeps them apart from Qt's own roles, such as the display text.
enum Role { kindRole = Qt::UserRole, ssidRole, securityRole, barsRole };
// Kept in kindRole as an int, so the values must survive the cast both ways.
enum class RowKind { keep = 0, network = 1 };


// The hub that runs the sheet's requests; it stays alive for a request that outlives the sheet.
std::shared_ptr<shell::ReaderHubInterface> hubOf(const QPointer<WirelessSetupSheet>& sheet,
                                                 const QPointer<shell::AppModel>& model) {
  // Either weak pointer may be null when a coroutine begins; a null hub makes it end before it
  // asks for anything. Callers test the sheet themselves before reading model_, since that
  // argument is evaluated before this check.
  if (!sheet || !model) return nullptr;
  return model->hub();
}

}  // namespace

// --- NetworkDelegate ---

QSize NetworkDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The tallest signal bar is 12 pixels, from 6 above the row's centre to 6 below, so a small font
  // must not shrink the row too far.
  size.setHeight(std::max(size.height(), 24));
  return size;
}

void NetworkDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem plain = option;
  initStyleOption(&plain, index);
  // The row's own background and name; the trailing marks are drawn over its right end.
  QStyledItemDelegate::paint(p, option, index);
  // The keep row has no signal or security data, so its text is all it shows.
  if (RowKind(index.data(kindRole).toInt()) != RowKind::network) return;
  // The view paints its other rows with this painter too, so restore() has to undo the hint, pen,
  // brush and font set below.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const bool selected = option.state & QStyle::State_Selected;
  const QColor mark = selected ? option.palette.color(QPalette::HighlightedText) : window::secondaryColor();
  const QRect r = option.rect.adjusted(0, 0, -8, 0);
  // Signal bars: three rising bars, the strong ones filled.
  const int bars = index.data(barsRole).toInt();
  // Three bars, 4 pixels wide and 6 apart, cover 0–4, 6–10 and 12–16, hence 16 pixels in all.
  const int barsLeft = r.right() - 16;
  for (int i = 0; i < 3; ++i) {
    // The heights are 4, 8 and 12. Subtracting the height from centre + 6 puts every bar on the
    // same base line.
    const double h = 4 + 4 * i;
    const QRectF bar(barsLeft + i * 6, r.center().y() + 6 - h, 4, h);
    QColor c = mark;
    // With two bars of signal only the third (i = 2) fades; scaling the alpha keeps the row's mark
    // colour, selected or not.
    if (i >= bars) c.setAlphaF(c.alphaF() * 0.3);
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    p->drawRoundedRect(bar, 1, 1);
  }
  const auto security = links::WifiNetwork::Security(index.data(securityRole).toInt());
  // The security mark is laid out leftwards from here, 8 pixels clear of the bars. An open network
  // gets none.
  int right = barsLeft - 8;
  if (security == links::WifiNetwork::Security::personal) {
    window::icons::paint(*p, QRectF(right - 11, r.center().y() - 6, 11, 11), QStringLiteral("lock"), mark);
  } else if (security == links::WifiNetwork::Security::unsupported) {
    p->setFont(window::textFont(TextStyle::callout));
    p->setPen(mark);
    const QString text = WirelessSetupSheet::tr("Not supported");
    const int w = p->fontMetrics().horizontalAdvance(text);
    p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, text);
  }
  p->restore();
}

// --- WirelessSetupSheet ---

WirelessSetupSheet::WirelessSetupSheet(shell::AppModel& model, QString readerID, QWidget* parent)
    : QDialog(parent),
      model_(&model),
      readerID_(std::move(readerID)),
      choosing_(new QWidget),
      donePage_(new QWidget),
      list_(new QListWidget),
      looking_(textLabel(tr("Looking for networks…"), window::textFont(TextStyle::callout), true)),
      password_(new QLineEdit),
      passwordLabel_(textLabel({}, window::textFont(TextStyle::callout))),
      another_(textLabel({}, window::textFont(TextStyle::callout), true)),
      progressRow_(new QWidget),
      step_(textLabel({}, window::textFont(TextStyle::body))),
      failureLabel_(textLabel({}, window::textFont(TextStyle::body))),
      lookAgain_(new QPushButton(tr("Look Again"))),
      cancel_(new QPushButton(tr("Cancel"))),
      default_(new QPushButton),
      doneButton_(new QPushButton(tr("Done"))) {
  setWindowTitle(tr("Set Up Wireless Sync"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(440);
  // The widgets from the initialiser list have no parent yet. Placing them in layouts under this
  // sheet gives them one, so Qt deletes them with it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->setSpacing(14);
  outer->addWidget(textLabel(tr("Set Up Wireless Sync"), window::textFont(TextStyle::title3, QFont::DemiBold)));
  outer->addWidget(choosing_);
  outer->addWidget(donePage_);

  // Choosing, working and failing share one page.
  QWidget* choosing = choosing_;
  auto* column = new QVBoxLayout(choosing);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(textLabel(tr("The reader joins a 2.4 GHz network you choose here, and syncs only with this computer."),
                              window::textFont(TextStyle::body), true));
  auto* listBox = new QWidget;
  auto* listStack = new QStackedLayout(listBox);
  // StackAll shows both widgets at once. The first one added becomes the current one and lies on
  // top, so the label must go in before the list.
  listStack->setStackingMode(QStackedLayout::StackAll);
  list_->setMinimumHeight(180);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setItemDelegate(new NetworkDelegate(list_));
  looking_->setAlignment(Qt::AlignCenter);
  // The label covers the list, so clicks have to pass through it to the rows.
  looking_->setAttribute(Qt::WA_TransparentForMouseEvents);
  listStack->addWidget(looking_);
  listStack->addWidget(list_);
  column->addWidget(listBox);
  auto* passwordRow = new QVBoxLayout;
  passwordRow->setSpacing(4);
  passwordRow->addWidget(passwordLabel_);
  password_->setEchoMode(QLineEdit::Password);
  passwordRow->addWidget(password_);
  column->addLayout(passwordRow);
  column->addWidget(another_);
  auto* progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  auto* spinner = new QProgressBar;
  // An empty range turns the bar into a busy indicator, as the steps carry no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(40, 8);
  progress->addWidget(spinner, 0, Qt::AlignVCenter);
  progress->addWidget(step_, 1);
  column->addWidget(progressRow_);
  tint(failureLabel_, window::PaletteColor::rust);
  column->addWidget(failureLabel_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lookAgain_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(default_);
  column->addLayout(buttons);

  QWidget* donePage = donePage_;
  auto* doneColumn = new QVBoxLayout(donePage);
  doneColumn->setContentsMargins(0, 0, 0, 0);
  doneColumn->setSpacing(14);
  doneColumn->addWidget(textLabel(tr("The reader is set up. To sync without its cable, choose Wireless sync on its home "
                                     "screen: vesk finds it while this computer is on the same network."),
                                  window::textFont(TextStyle::body)));
  auto* doneRow = new QHBoxLayout;
  doneRow->addStretch(1);
  doneRow->addWidget(doneButton_);
  doneColumn->addLayout(doneRow);

  // Buttons in a dialog are auto-default and would take Enter with the focus; turning that off
  // leaves the choice of default button to refresh().
  for (QPushButton* b : {lookAgain_, cancel_, default_, doneButton_}) b->setAutoDefault(false);
  connect(lookAgain_, &QPushButton::clicked, this, &WirelessSetupSheet::scan);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(default_, &QPushButton::clicked, this, &WirelessSetupSheet::join);
  connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
  // Whether the network can be joined depends on the password, so each edit re-evaluates the
  // default button.
  connect(password_, &QLineEdit::textChanged, this, &WirelessSetupSheet::refresh);
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    // Clearing and reselecting rows in fillList() also changes the selection. Without this guard
    // the clear would reset choice_ before the new rows are compared with it.
    if (filling_) return;
    const auto items = list_->selectedItems();
    if (items.isEmpty()) {
      choice_.reset();
    } else if (RowKind(items.front()->data(kindRole).toInt()) == RowKind::keep) {
      choice_ = KeepCurrent{};
    } else {
      // An SSID is a string of bytes that need not be valid text, so the choice comes from the
      // stored bytes and not from the row's label.
      const QByteArray ssid = items.front()->data(ssidRole).toByteArray();
      choice_ = std::string(ssid.constData(), std::size_t(ssid.size()));
    }
    refresh();
  });
  refresh();
}

WirelessSetupSheet::~WirelessSetupSheet() = default;

void WirelessSetupSheet::choose(const std::optional<NetworkChoice>& choice) {
  choice_ = choice;
  // The rows are rebuilt so that the selection follows a choice made in code; filling_ keeps the
  // handler from writing it back.
  fillList();
  refresh();
}

void WirelessSetupSheet::start() { detach(loadAndScan(this)); }
void WirelessSetupSheet::scan() {
  // Calls that don't come through the button meet the same conditions that disable it in
  // refresh().
  if (scanning_ || working_) return;
  detach(runScan(this));
}
void WirelessSetupSheet::join() {
  // The same test as the default button's, repeated because join() is public and can be called
  // directly.
  if (working_ || !canJoin(networks_, choice_, password_->text())) return;
  detach(runJoin(this));
}

QCoro::Task<> WirelessSetupSheet::loadAndScan(QPointer<WirelessSetupSheet> sheet) {
  auto info = loadInfo(sheet);
  co_await std::move(info);
  // The sheet may be gone after the wait. A failure in loadInfo() is stored and not thrown, so the
  // scan follows either way.
  if (!sheet) co_return;
  auto scanning = runScan(sheet);
  co_await std::move(scanning);
}

QCoro::Task<> WirelessSetupSheet::loadInfo(QPointer<WirelessSetupSheet> sheet) {
  const auto hub = hubOf(sheet, sheet ? sheet->model_ : nullptr);
  if (!hub) co_return;
  const QString reader = sheet->readerID_;
  links::Key32 publicKey{};
  try {
    links::KeyStore* store = hub->keyStore();
    // A missing store is thrown so that it ends in the same catch as a key that can't be made.
    // Both stop before the reader is asked for its state.
    if (!store)
      throw links::ProtocolFailure::malformed("This computer’s key for Wireless sync couldn’t be made or kept in the keyring.");
    publicKey = links::WirelessChannel::identity(*store).publicKey;
  } catch (...) {
    // Nothing has been awaited since hubOf() tested the sheet, so it is used here without another
    // check.
    sheet->failure_ = readerviews::failureText(std::current_exception());
    sheet->refresh();
    co_return;
  }
  std::optional<links::WirelessInfo> info;
  std::exception_ptr error;
  try {
    auto request = hub->wirelessInfo(reader, publicKey);
    info = co_await std::move(request);
  } catch (...) {
    // The error is only kept here; success and failure alike must pass the sheet check below
    // before a member is touched.
    error = std::current_exception();
  }
  if (!sheet) co_return;
  if (error) {
    sheet->failure_ = readerviews::failureText(error);
  } else {
    sheet->info_ = info;
    // Set before fillList(), which then brings the keep row up selected.
    if (info->network) sheet->choice_ = KeepCurrent{};
    sheet->fillList();
  }
  sheet->refresh();
}

QCoro::Task<> WirelessSetupSheet::runScan(QPointer<WirelessSetupSheet> sheet) {
  const auto hub = hubOf(sheet, sheet ? sheet->model_ : nullptr);
  if (!hub) co_return;
  const QString reader = sheet->readerID_;
  // Set before the wait, so a second scan is turned away until this one ends.
  sheet->scanning_ = true;
  sheet->refresh();
  std::vector<links::WifiNetwork> found;
  std::exception_ptr error;
  try {
    auto request = hub->scanNetworks(reader);
    found = co_await std::move(request);
  } catch (...) {
    error = std::current_exception();
  }
  if (!sheet) co_return;
  if (error) {
    // The rows of the last good scan stay.
    sheet->failure_ = scanFailureText(readerviews::failureText(error));
  } else {
    sheet->networks_ = std::move(found);
    // A good scan clears whatever failure was showing, including one from loadInfo() or an earlier
    // join.
    sheet->failure_.reset();
    // choice_ survives the rebuild, and its row is selected again if the network is still among
    // the results.
    sheet->fillList();
  }
  // Both outcomes pass here; otherwise Look Again would stay disabled after a failure.
  sheet->scanning_ = false;
  sheet->refresh();
}

QCoro::Task<> WirelessSetupSheet::runJoin(QPointer<WirelessSetupSheet> sheet) {
  const auto hub = hubOf(sheet, sheet ? sheet->model_ : nullptr);
  if (!hub || !sheet->choice_) co_return;
  const QString reader = sheet->readerID_;
  // Built once before the wait, so later changes to the rows or the password don't reach a join
  // under way.
  const JoinRequest request = joinRequest(sheet->networks_, *sheet->choice_, sheet->password_->text());
  // While this is set, Cancel, Look Again, the default button and Escape are all held back.
  sheet->working_ = true;
  sheet->failure_.reset();
  sheet->refresh();
  std::exception_ptr error;
  try {
    // The callback holds its own weak pointer, since the hub can report a step after the sheet is
    // gone. Each report replaces the last one.
    auto setUp = hub->setUpWireless(reader, request.ssid, request.password, [sheet](const QString& text) {
      if (!sheet) return;
      sheet->stepText_ = text;
      sheet->refresh();
    });
    co_await std::move(setUp);
  } catch (...) {
    error = std::current_exception();
  }
  if (!sheet) co_return;
  // A failure leaves the choice and the password as they are, ready for another try.
  if (error) sheet->failure_ = readerviews::failureText(error);
  else sheet->done_ = true;
  sheet->working_ = false;
  sheet->refresh();
}

void WirelessSetupSheet::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape even though Cancel is disabled, so the key is swallowed here;
  // other keys go on as usual.
  if (event->key() == Qt::Key_Escape && working_) return;
  QDialog::keyPressEvent(event);
}

// Puts the keep row first, if the reader has a network, then the networks in the order of the
// scan: a reader on “Home” that sees three networks gets four rows.
void WirelessSetupSheet::fillList() {
  filling_ = true;
  list_->clear();
  if (info_ && info_->network) {
    auto* keep = new QListWidgetItem(keepRowText(*info_->network), list_);
    keep->setData(kindRole, int(RowKind::keep));
    if (choice_ && std::holds_alternative<KeepCurrent>(*choice_)) keep->setSelected(true);
  }
  for (const links::WifiNetwork& n : networks_) {
    auto* item = new QListWidgetItem(networkName(n.ssid), list_);
    item->setData(kindRole, int(RowKind::network));
    // The explicit size keeps SSID bytes that a zero-terminated copy would cut off.
    item->setData(ssidRole, QByteArray(n.ssid.data(), qsizetype(n.ssid.size())));
    item->setData(securityRole, int(n.security));
    item->setData(barsRole, signalBars(n.rssi));
    // An unsupported network stays in view but can't be picked, and the else below keeps it from
    // being reselected as well.
    if (n.security == links::WifiNetwork::Security::unsupported)
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    else if (choice_ && std::holds_alternative<std::string>(*choice_) && std::get<std::string>(*choice_) == n.ssid)
      item->setSelected(true);
  }
  filling_ = false;
}

// Derives the whole view from the members, so it can be called after any change and in any state.
// It must not set the password's text, whose textChanged signal calls it again.
void WirelessSetupSheet::refresh() {
  // The page coming in is shown first, and the done page takes the focus the choices held (or
  // that went with the buttons disabled while joining): Space then closes the sheet.
  (done_ ? donePage_ : choosing_)->setVisible(true);
  (done_ ? choosing_ : donePage_)->setVisible(false);
  // A lost focus gives null, which the done page is no ancestor of, so Done takes it in that case
  // too. Focus already on that page is left alone.
  if (done_ && !donePage_->isAncestorOf(focusWidget())) doneButton_->setFocus(Qt::OtherFocusReason);
  // Shown only while there are no rows; a repeated scan leaves the old ones uncovered.
  looking_->setVisible(scanning_ && networks_.empty());
  const links::WifiNetwork* chosen = chosenNetwork(networks_, choice_);
  const bool personal = chosen && chosen->security == links::WifiNetwork::Security::personal;
  passwordLabel_->setVisible(personal);
  // Only the visibility changes, so a typed password is still there when a protected network is
  // picked again.
  password_->setVisible(personal);
  if (chosen) passwordLabel_->setText(passwordLabel(*chosen));
  const auto note = anotherComputerNote(info_);
  another_->setVisible(note.has_value());
  another_->setText(note.value_or(QString()));
  // Needs both: before the first step there is no text, and after the join stepText_ still holds
  // the last one.
  progressRow_->setVisible(working_ && stepText_.has_value());
  step_->setText(stepText_.value_or(QString()));
  failureLabel_->setVisible(failure_.has_value());
  failureLabel_->setText(failure_.value_or(QString()));
  lookAgain_->setEnabled(!scanning_ && !working_);
  cancel_->setEnabled(!working_);
  default_->setText(defaultButtonText(choice_));
  default_->setEnabled(canJoin(networks_, choice_, password_->text()) && !working_);
  // Enter belongs to joining on the first page and to Done on the last.
  default_->setDefault(!done_);
  doneButton_->setDefault(done_);
  // Hidden widgets take no room in the layout, so the height is fitted again; the width is fixed.
  adjustSize();
}

}  // namespace vesk::readerviews
