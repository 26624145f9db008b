/*
 * Lays out a caption and a value widget side by side and gives the pair one accessible name,
 * "caption, value" when the value is a QLabel. The text constructor makes such a label and hands
 * over to the widget one.
 */
#include "vesk/window/info_row.h"

#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vesk::window {

InfoRow::InfoRow(const QString& label, QWidget* value, QWidget* parent)
    : QWidget(parent), value_(value), label_(label) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  QLabel* name = plainLabel(label, this);
  name->setFixedWidth(kLabelWidth);
  // A colour set by hand stays as it was when the appearance changes, so it is applied now and
  // again at each Appearance::changed.
  auto tint = [name] {
    QPalette pal = name->palette();
    pal.setColor(QPalette::WindowText, secondaryColor());
    name->setPalette(pal);
  };
  tint();
  connect(&Appearance::current(), &Appearance::changed, name, tint);
  layout->addWidget(name, 0, Qt::AlignTop);
  layout->addWidget(value, 1, Qt::AlignTop);
  value->setParent(this);
  const auto* valueLabel = qobject_cast<QLabel*>(value);
  setAccessibleName(valueLabel ? label + QStringLiteral(", ") + valueLabel->text() : label);
}

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent)
    : InfoRow(label, plainLabel(value), parent) {}

void InfoRow::setValue(const QString& value) {
  auto* valueLabel = qobject_cast<QLabel*>(value_);
  // A row whose value is another kind of widget is left as it is.
  if (!valueLabel || valueLabel->text() == value) return;
  valueLabel->setText(value);
  setAccessibleName(label_ + QStringLiteral(", ") + value);
}

}  // namespace vesk::window
