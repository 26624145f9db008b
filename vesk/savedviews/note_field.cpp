#include "vesk/savedviews/note_field.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"
#include "vesk/window/symbol_label.h"

#include <QEvent>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace vesk::savedviews {

using window::PaletteColor;

NoteField::NoteField(shell::AppModel& model, const library::SavedItem& item, QWidget* parent)
    : QWidget(parent), model_(model), item_(item), editor_(new QTextEdit(this)), status_(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  editor_->setAcceptRichText(false);
  // Tab goes on to the next control, as everywhere in the window, rather than into the note.
  editor_->setTabChangesFocus(true);
  editor_->setPlaceholderText(tr("Add a note…"));
  editor_->setFont(window::textFont(window::TextStyle::body));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->document()->setDocumentMargin(0);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  colour();
  editor_->setAccessibleName(tr("Your note on this passage from ") + item.book);
  editor_->setPlainText(item.note);
  status_->setFont(window::textFont(window::TextStyle::caption));
  status_->setTextFormat(Qt::PlainText);
  window::followTint(status_);
  layout->addWidget(editor_);
  layout->addWidget(status_);

  connect(editor_, &QTextEdit::textChanged, this, [this] {
    fitHeight();
    if (!applying_) model_.editNote(item_.id, editor_->toPlainText());
  });
  connect(&model_, &shell::AppModel::noteSaveStateChanged, this, &NoteField::refreshStatus);
  // Restyled in place: the note being typed keeps its focus, text and cursor.
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &NoteField::colour);
  editor_->installEventFilter(this);
  fitHeight();
  refreshStatus();
}

void NoteField::setItem(const library::SavedItem& item) {
  item_ = item;
  // While the model holds a draft of this note, the field is what the person is typing: its text
  // is the draft and is never replaced under them.
  if (editor_->toPlainText() != item.note && !model_.noteDrafts().contains(item.id)) {
    const int position = editor_->textCursor().position();
    applying_ = true;
    editor_->setPlainText(item.note);
    applying_ = false;
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(item.note.size())));
    editor_->setTextCursor(cursor);
  }
  refreshStatus();
}

void NoteField::colour() {
  editor_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; border: 1px solid %2; border-radius: 7px; "
                                        "padding: 7px 10px; }")
                             .arg(window::paletteColor(PaletteColor::card).name(),
                                  window::paletteColor(PaletteColor::line).name()));
}

QString NoteField::statusText() const {
  const auto& states = model_.noteSaveState();
  if (const auto it = states.find(item_.id); it != states.end()) return it.value();
  return item_.note.isEmpty() ? QString() : item_.noteLabel;
}

void NoteField::refreshStatus() {
  const QString text = statusText();
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

bool NoteField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::Resize) fitHeight();
  return QWidget::eventFilter(watched, event);
}

void NoteField::fitHeight() {
  // Grows with its text from one to six lines, then scrolls.
  const int line = editor_->fontMetrics().lineSpacing();
  // The document as wide as the field's text area: the field less its padding and border.
  QTextDocument measure;
  measure.setDocumentMargin(0);
  measure.setDefaultFont(editor_->font());
  measure.setPlainText(editor_->toPlainText());
  measure.setTextWidth(std::max(1, editor_->width() - 2 * 10 - 2));
  const int lines = std::clamp(static_cast<int>(std::ceil(measure.size().height() / line)), 1, 6);
  const int height = lines * line + 2 * 7 + 2;
  if (editor_->height() != height || editor_->minimumHeight() != height) editor_->setFixedHeight(height);
}

}  // namespace vesk::savedviews
