/*
 * Shows a reading place as two labels in a rounded box: a rich-text line with the percentage and
 * the reading text, and a secondary line for where. The constructor makes both labels empty and
 * leaves the texts to set(), which can run again at any time and rewrites them without making new
 * widgets.
 */
#include "vesk/libraryviews/place_box.h"

#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/window/breaking_label.h"
#include "vesk/window/fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vesk::libraryviews {

PlaceBox::PlaceBox(const library::BookPlace& place, const QDateTime& now, const library::Calendar& calendar,
                   QWidget* parent)
    : RoundedBox(window::PaletteColor::card, window::PaletteColor::line, 1, parent) {
  body()->setSpacing(2);
  line_ = new window::BreakingLabel(QString(), this);
  line_->setTextFormat(Qt::RichText);
  line_->setWordWrap(true);
  line_->setFont(window::textFont(window::TextStyle::body));
  body()->addWidget(line_);
  where_ = secondaryLabel(QString(), window::textFont(window::TextStyle::caption), this);
  body()->addWidget(where_);
  set(place, now, calendar);
}

void PlaceBox::set(const library::BookPlace& place, const QDateTime& now, const library::Calendar& calendar) {
  // Kept unescaped, since the accessible name takes it as plain text. The rich-text line escapes
  // its own copies.
  const QString progress = QString::number(place.progress) + QLatin1Char('%');
  const QString read = placeReadText(place, now, calendar);
  // Equal-width digits keep the percentage from jittering as it grows.
  line_->setText(QStringLiteral("<span style=\"font-weight:600; font-feature-settings:'tnum'\">") + escaped(progress) +
                 QStringLiteral("</span> \u00B7 ") + escaped(read));
  where_->setText(place.place);
  // where() tests this flag, so a place without a text makes it return null until a later set()
  // brings one.
  where_->setHidden(place.place.isEmpty());
  setAccessibleName(progress + QStringLiteral(" \u00B7 ") + read +
                    (place.place.isEmpty() ? QString() : QStringLiteral(", ") + place.place));
}

}  // namespace vesk::libraryviews
