#pragma once

#include "vesk/window/fonts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace vesk::settings {

// How a label's text is coloured; re-applied when the appearance changes.
enum class Tone { primary, secondary, tertiary, rust, green };

// A label in a tone and text style; plain text, so paths and reasons show as typed. A word too
// long for a line (a title of one long word, a path) is shown with break opportunities between
// its letters, so that a wrapping label never widens its pane past the screen; `text()` and
// `setText()` here are the text as given (QLabel's own are the text as shown).
class ToneLabel final : public QLabel {
  Q_OBJECT
 public:
  ToneLabel(const QString& text, Tone tone = Tone::primary, window::TextStyle style = window::TextStyle::body,
            QWidget* parent = nullptr);
  Tone tone() const { return tone_; }
  void setTone(Tone tone);
  QString text() const;
  void setText(const QString& text);

 private:
  void applyTone();
  Tone tone_;
};

// A label in the 11.5-px fixed font, cut in the middle when its column is narrower.
class PathLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit PathLabel(const QString& path = {}, Tone tone = Tone::primary, QWidget* parent = nullptr);
  void setPath(const QString& path);
  const QString& path() const { return path_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void elide();
  QString path_;
};

// The on/off switch of a settings row.
class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {34, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// One group of a grouped form: an optional header, a rounded box of rows with hairlines
// between them, and an optional footer.
class FormSection final : public QWidget {
  Q_OBJECT
 public:
  explicit FormSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  QWidget* box() const { return box_; }
  ToneLabel* footer() const { return footer_; }

 private:
  QWidget* box_;
  QVBoxLayout* rows_;
  ToneLabel* footer_ = nullptr;
};

// A settings pane: grouped sections in a scrolling column of the pane's fixed height.
class FormPane : public QScrollArea {
  Q_OBJECT
 public:
  FormPane(int height, QWidget* parent = nullptr);
  // The pane's own height; on a short screen it takes less, and scrolls.
  QSize sizeHint() const override;
  FormSection* addSection(const QString& header = {}, const QString& footer = {});
  // Ends the column: the sections stay at the top.
  void finish();

 private:
  QVBoxLayout* column_;
  int height_;
};

// A row of a title (with an optional second line) on the left and `value` on the right.
QWidget* labelledRow(const QString& title, QWidget* value, const QString& secondLine = {});
QWidget* labelledRow(const QString& title, const QString& value);
// A switch row; the switch is the row's `toggle` child.
QWidget* switchRow(const QString& title, ToggleSwitch* toggle, const QString& secondLine = {});
// A horizontal row of widgets at the leading edge, then flexible space; `spacing` < 0 is the default.
QWidget* buttonRow(std::initializer_list<QWidget*> widgets, int spacing = -1, bool trailingStretch = true);
// A push button at the small control size; its text is shown as given ("&" doubled).
QPushButton* smallButton(const QString& text, QWidget* parent = nullptr);
// A button's text as shown: "&" of data doubled so it isn't a mnemonic.
QString buttonText(const QString& text);
// The bordered-prominent look of a sheet's or pane's primary button.
void makeProminent(QPushButton* button);

}  // namespace vesk::settings
