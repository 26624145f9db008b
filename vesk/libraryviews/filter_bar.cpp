#include "vesk/libraryviews/filter_bar.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/status_glyph.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace vesk::libraryviews {

namespace {

QToolButton* toggle(const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setCheckable(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFont(window::textFont(window::TextStyle::callout));
  return button;
}

}  // namespace

void FilterBar::setOnReaders(shell::AppModel& model, bool on) {
  model.setFilterOnReaders(on);
  if (on && model.filterLibraryOnly()) model.setFilterLibraryOnly(false);
}

void FilterBar::setLibraryOnly(shell::AppModel& model, bool on) {
  model.setFilterLibraryOnly(on);
  if (on && model.filterOnReaders()) model.setFilterOnReaders(false);
}

void FilterBar::clearFilters(shell::AppModel& model) {
  model.setFilterAttention(false);
  model.setFilterOnReaders(false);
  model.setFilterLibraryOnly(false);
}

FilterBar::FilterBar(shell::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(8);
  attention_ = toggle(QString(), this);
  attention_->setIconSize(QSize(9, 9));
  onReaders_ = toggle(QStringLiteral("On Readers"), this);
  libraryOnly_ = toggle(QStringLiteral("Library Only"), this);
  clear_ = new QToolButton(this);
  clear_->setText(QStringLiteral("Clear"));
  clear_->setAutoRaise(true);
  clear_->setFont(window::textFont(window::TextStyle::callout));
  for (QWidget* w : {static_cast<QWidget*>(attention_), static_cast<QWidget*>(onReaders_),
                     static_cast<QWidget*>(libraryOnly_), static_cast<QWidget*>(clear_)})
    row->addWidget(w);
  row->addStretch(1);

  connect(attention_, &QToolButton::clicked, this, [this](bool on) { model_.setFilterAttention(on); });
  connect(onReaders_, &QToolButton::clicked, this, [this](bool on) { setOnReaders(model_, on); });
  connect(libraryOnly_, &QToolButton::clicked, this, [this](bool on) { setLibraryOnly(model_, on); });
  connect(clear_, &QToolButton::clicked, this, [this] { clearFilters(model_); });
  using M = shell::AppModel;
  for (auto signal : {&M::filterAttentionChanged, &M::filterOnReadersChanged, &M::filterLibraryOnlyChanged})
    connect(&model_, signal, this, &FilterBar::refresh);
  connect(&model_, &M::booksChanged, this, &FilterBar::refreshCount);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &FilterBar::refreshCount);
  refreshCount();
  refresh();
}

void FilterBar::refreshCount() {
  // At zero there is no mark: nothing needs attention, and a warning sign would say otherwise.
  const int count = model_.attentionCount();
  attention_->setIcon(count == 0 ? QIcon()
                                 : window::statusGlyphIcon(library::CopyStatus::attention, 9, devicePixelRatioF(),
                                                           window::Appearance::current().kind(), std::nullopt));
  attention_->setText(QStringLiteral("Needs Attention \u00B7 %1").arg(count));
}

void FilterBar::refresh() {
  attention_->setChecked(model_.filterAttention());
  onReaders_->setChecked(model_.filterOnReaders());
  libraryOnly_->setChecked(model_.filterLibraryOnly());
  clear_->setVisible(model_.hasFilters());
}

}  // namespace vesk::libraryviews
