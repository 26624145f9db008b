/*
 * Extends the shared page toolbar with a subtitle, one button that either ejects or connects, and
 * an inspector toggle. The constructor builds the row once; set() then stores the reader and the
 * button's state and rewrites the widgets, and a click acts on what was stored last.
 */
#include "vesk/readerviews/reader_toolbar.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/inspector_toggle.h"
#include "vesk/window/plain_tooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vesk::readerviews {

ReaderToolbar::ReaderToolbar(const window::PaneContext& context, QWidget* parent)
    : QWidget(parent), model_(context.model), button_(new QToolButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QWidget* bar = window::pageToolbar(context, QString(), this);
  row->addWidget(bar, 1);
  // The page toolbar starts with its title; the subtitle follows it, Eject or Connect ends it.
  auto* barRow = static_cast<QHBoxLayout*>(bar->layout());
  // Relies on the bar's first item being its title label. With another widget there the cast gives
  // null, and set() leaves the title out.
  title_ = qobject_cast<QLabel*>(barRow->itemAt(0)->widget());
  subtitle_ = textLabel({}, window::textFont(window::TextStyle::callout), true, bar);
  subtitle_->setWordWrap(false);
  // The title is at 0, so the gap goes in at 1 and the subtitle at 2, ahead of what the bar
  // already held there.
  barRow->insertSpacing(1, 8);
  barRow->insertWidget(2, subtitle_, 0, Qt::AlignBaseline);
  button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button_->setAutoRaise(true);
  barRow->addSpacing(12);
  barRow->addWidget(button_);
  if (model_) {
    inspector_ = new window::InspectorToggle(*model_, bar);
    barRow->addWidget(inspector_);
  }
  connect(button_, &QToolButton::clicked, this, [this] {
    // The pointer clears itself if the model is destroyed first.
    if (!model_) return;
    if (state_.eject) model_->eject(readerID_);
    else model_->showConnectSheet(state_.goToDone);
  });
}

void ReaderToolbar::set(const QString& title, const QString& subtitle, const ToolbarButton& button,
                        const QString& readerID) {
  readerID_ = readerID;
  state_ = button;
  if (title_) title_->setText(title);
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
  button_->setText(button.label);
  button_->setIcon(window::icons::icon(button.icon));
  button_->setToolTip(window::plainTooltip(button.help));
  button_->setEnabled(button.enabled);
}

}  // namespace vesk::readerviews
