/*
 * Stacks a heading over one content widget and lets the content be exchanged while the heading
 * stays.
 */
#include "vesk/libraryviews/inspector_section.h"

#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/window/fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vesk::libraryviews {

InspectorSection::InspectorSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  QFont heading = window::textFont(window::TextStyle::callout, QFont::DemiBold);
  heading.setPixelSize(11);
  title_ = secondaryLabel(title, heading, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(title_);
  layout->addWidget(content);
  content->setParent(this);
}

void InspectorSection::setContent(QWidget* content) {
  // Going on with the same widget would retire the one still in use.
  if (content == content_) return;
  content->setParent(this);
  // replaceWidget hands back the old layout item, which is the caller's to delete; the old widget
  // is left to retire.
  delete layout()->replaceWidget(content_, content);
  retire(content_);
  content_ = content;
  // setParent hides a widget, so the new content has to be shown.
  content_->show();
}

QString InspectorSection::title() const { return title_->text(); }

}  // namespace vesk::libraryviews
