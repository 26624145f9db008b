#include "vesk/libraryviews/inspector_tab_picker.h"

#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/window/fonts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>

namespace vesk::libraryviews {

using library::InspectorTab;

namespace {

QStringList tabTexts(std::int64_t savedCount, bool shortened) {
  return {QStringLiteral("Overview"), savedTabText(savedCount), copiesTabText(shortened)};
}

}  // namespace

InspectorTabPicker::InspectorTabPicker(shell::AppModel& model, std::int64_t savedCount, QWidget* parent)
    : QWidget(parent), model_(model), menu_(new QComboBox(this)), savedCount_(savedCount) {
  setAccessibleName(QStringLiteral("Section"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  segments_[0] = makeSegments(savedCount, false, groups_[0]);
  segments_[1] = makeSegments(savedCount, true, groups_[1]);
  // A combo box shows its texts as written: only buttons take "&" as a mnemonic.
  menu_->addItems(tabTexts(savedCount, false));
  menu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  menu_->setAccessibleName(QStringLiteral("Section"));
  connect(menu_, &QComboBox::activated, this, [this](int index) { choose(static_cast<InspectorTab>(index)); });
  connect(&model_, &shell::AppModel::inspectorTabChanged, this, &InspectorTabPicker::showTab);
  showTab();
  place();
}

QWidget* InspectorTabPicker::makeSegments(std::int64_t savedCount, bool shortened, QButtonGroup*& group) {
  auto* strip = new QWidget(this);
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group = new QButtonGroup(strip);
  group->setExclusive(true);
  int index = 0;
  for (const QString& text : tabTexts(savedCount, shortened)) {
    auto* button = new QToolButton(strip);
    button->setText(menuText(text));
    button->setCheckable(true);
    button->setFont(window::textFont(window::TextStyle::callout));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button, index++);
    layout->addWidget(button);
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { choose(static_cast<InspectorTab>(id)); });
  return strip;
}

void InspectorTabPicker::setSavedCount(std::int64_t savedCount) {
  if (savedCount == savedCount_) return;
  savedCount_ = savedCount;
  const QString text = savedTabText(savedCount);
  for (QButtonGroup* group : groups_)
    if (auto* button = group->button(static_cast<int>(InspectorTab::saved))) button->setText(menuText(text));
  menu_->setItemText(static_cast<int>(InspectorTab::saved), text);
  updateGeometry();
  place();
}

QWidget* InspectorTabPicker::segments(Form form) const {
  return form == Form::menu ? nullptr : segments_[form == Form::tabs ? 0 : 1];
}

void InspectorTabPicker::choose(InspectorTab tab) { model_.setInspectorTab(tab); }

void InspectorTabPicker::showTab() {
  const int index = static_cast<int>(model_.inspectorTab());
  for (QButtonGroup* group : groups_)
    if (auto* button = group->button(index)) button->setChecked(true);
  menu_->setCurrentIndex(index);
}

QSize InspectorTabPicker::sizeHint() const {
  QSize size = segments_[0]->sizeHint();
  size.setHeight(std::max({size.height(), segments_[1]->sizeHint().height(), menu_->sizeHint().height()}));
  return size;
}

QSize InspectorTabPicker::minimumSizeHint() const { return {menu_->sizeHint().width(), sizeHint().height()}; }

void InspectorTabPicker::resizeEvent(QResizeEvent*) { place(); }

void InspectorTabPicker::place() {
  const int height = sizeHint().height();
  if (segments_[0]->sizeHint().width() <= width()) form_ = Form::tabs;
  else if (segments_[1]->sizeHint().width() <= width()) form_ = Form::shortTabs;
  else form_ = Form::menu;
  for (int i = 0; i < 2; ++i) {
    const bool shown = static_cast<int>(form_) == i;
    segments_[i]->setVisible(shown);
    if (shown) segments_[i]->setGeometry(0, 0, width(), height);
  }
  menu_->setVisible(form_ == Form::menu);
  if (form_ == Form::menu) menu_->setGeometry(0, 0, menu_->sizeHint().width(), height);
}

}  // namespace vesk::libraryviews
