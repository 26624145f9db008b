#include "vesk/savedviews/conflict_box.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/card.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/link_button.h"
#include "vesk/window/palette.h"
#include "vesk/window/symbol_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::savedviews {
namespace {

using window::PaletteColor;

QLabel* plainLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  if (secondary) window::followTint(label);
  return label;
}

QString buttonText(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

// One version: where and when it was written, its text, and the button that keeps it.
class VersionCard final : public QWidget {
 public:
  VersionCard(const library::SavedItem::NoteVersion& version, std::function<void()> use, QWidget* parent)
      : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(version.label, window::textFont(window::TextStyle::caption), true, this));
    layout->addWidget(plainLabel(version.text, window::textFont(window::TextStyle::body), false, this));
    auto* button = new QPushButton(tr("Use This Version"), this);
    button->setFont(window::textFont(window::TextStyle::callout));
    connect(button, &QPushButton::clicked, this, std::move(use));
    layout->addWidget(button, 0, Qt::AlignLeft);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    window::paintRoundedBox(painter, rect(), 8, window::paletteColor(PaletteColor::card),
                            window::paletteColor(PaletteColor::line));
  }
};

}  // namespace

QString ConflictBox::combined(const library::SavedItem& item) {
  QStringList texts;
  for (const auto& version : item.versions) texts << version.text;
  return texts.join(u'\n');
}

ConflictBox::ConflictBox(shell::AppModel& model, QUndoStack* undo, const library::SavedItem& item, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(tr("Note with two versions"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(new window::SymbolLabel(QStringLiteral("square.on.square"), 13, PaletteColor::rust, this));
  auto* headline = plainLabel(tr("This note has two versions."),
                              window::textFont(window::TextStyle::callout, QFont::DemiBold), false, this);
  headline->setWordWrap(false);
  header->addWidget(headline);
  auto* hint = plainLabel(tr("Both are kept. Choose one, or combine them."),
                          window::textFont(window::TextStyle::callout), true, this);
  hint->setWordWrap(false);
  header->addWidget(hint);
  header->addStretch(1);
  layout->addLayout(header);

  auto* cards = new QHBoxLayout;
  cards->setSpacing(10);
  const QString id = item.id;
  shell::AppModel* target = &model;
  for (const auto& version : item.versions) {
    cards->addWidget(new VersionCard(
        version,
        [target, undo, id, text = version.text] {
          target->chooseNoteVersion(id, text, tr("Kept one version. The other stays in the note’s history."), undo);
        },
        this), 1);
  }
  layout->addLayout(cards);

  auto* combine = new window::LinkButton(buttonText(tr("Combine Both in the Editor")), this);
  connect(combine, &QPushButton::clicked, this, [target, undo, id, text = combined(item)] {
    target->chooseNoteVersion(id, text, tr("Both versions combined. Edit freely; the originals stay in history."), undo);
  });
  layout->addWidget(combine, 0, Qt::AlignLeft);
}

void ConflictBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor wash = window::paletteColor(PaletteColor::rustWash);
  wash.setAlphaF(0.6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(wash);
  painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace vesk::savedviews
