#include "vesk/readerviews/wireless_sync_section.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/readerviews/wireless_setup_sheet.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/fonts.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::TextStyle;

WirelessSyncSection::WirelessSyncSection(shell::AppModel& model, QString readerID, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      readerID_(std::move(readerID)),
      status_(textLabel({}, window::textFont(TextStyle::callout))),
      hint_(textLabel({}, window::textFont(TextStyle::callout), true)),
      actionText_(textLabel({}, window::textFont(TextStyle::callout), true)),
      actionButton_(new QPushButton),
      forget_(new QPushButton(tr("Forget on This Computer…"))),
      problem_(textLabel({}, window::textFont(TextStyle::callout), true)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(textLabel(tr("Wireless Sync"), window::textFont(TextStyle::callout, QFont::DemiBold), true));
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(textLabel(tr("Status"), window::textFont(TextStyle::callout)));
  statusRow->addStretch(1);
  status_->setWordWrap(false);
  statusRow->addWidget(status_);
  column->addLayout(statusRow);
  column->addWidget(hint_);
  column->addWidget(actionText_);
  for (QPushButton* b : {actionButton_, forget_}) {
    b->setFont(window::textFont(TextStyle::callout));
    column->addWidget(b, 0, Qt::AlignLeading);
  }
  column->addWidget(problem_);
  connect(actionButton_, &QPushButton::clicked, this, &WirelessSyncSection::openSetup);
  connect(forget_, &QPushButton::clicked, this, &WirelessSyncSection::askForget);
  refresh();
}

void WirelessSyncSection::refresh() {
  const auto hub = model_ ? model_->hub() : nullptr;
  setVisible(hub != nullptr);
  if (!hub) return;
  WirelessFacts facts;
  facts.paired = hub->isPaired(readerID_);
  facts.overUSB = hub->isConnectedOverUSB(readerID_);
  facts.wireless = hub->isConnectedWirelessly(readerID_);
  facts.offers = offersWirelessSync(hub->capabilities(readerID_));
  facts.problem = hub->wirelessProblem();
  state_ = wirelessState(facts);
  status_->setText(state_.status);
  hint_->setVisible(state_.hint.has_value());
  hint_->setText(state_.hint.value_or(QString()));
  actionText_->setVisible(state_.action == WirelessState::Action::text);
  actionButton_->setVisible(state_.action == WirelessState::Action::setUp || state_.action == WirelessState::Action::change);
  actionText_->setText(state_.actionText);
  actionButton_->setText(state_.actionText);
  forget_->setVisible(state_.offersForget);
  problem_->setVisible(state_.problem.has_value());
  problem_->setText(state_.problem.value_or(QString()));
}

void WirelessSyncSection::openSetup() {
  if (!model_ || sheet_) return;
  sheet_ = new WirelessSetupSheet(*model_, readerID_, this);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  // The pairing is read again once the sheet closes.
  connect(sheet_, &QDialog::finished, this, &WirelessSyncSection::refresh);
  sheet_->open();
  sheet_->start();
}

void WirelessSyncSection::askForget() {
  if (!model_ || forgetDialog_) return;
  auto* box = new QMessageBox(this);
  forgetDialog_ = box;
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  box->setText(tr("Stop syncing this reader over Wi-Fi?"));
  box->setInformativeText(tr("This computer lets go of the reader’s key. The reader still trusts this computer until "
                             "you choose Forget the paired computer in its Wireless sync, or pair it with another "
                             "computer."));
  QPushButton* forget = box->addButton(tr("Forget"), QMessageBox::DestructiveRole);
  box->addButton(QMessageBox::Cancel);
  QPointer<shell::AppModel> model = model_;
  const QString reader = readerID_;
  connect(box, &QMessageBox::finished, this, [this, box, forget, model, reader] {
    if (box->clickedButton() == forget && model && model->hub()) model->hub()->forgetWireless(reader);
    refresh();
  });
  box->open();
}

}  // namespace vesk::readerviews
