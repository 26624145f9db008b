#include "vesk/window/sidebar_status.h"

#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/status_glyph.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace vesk::window {

namespace {

// One padded line; the whole rectangle takes the click.
class StatusLineButton final : public QWidget {
 public:
  StatusLineButton(const StatusLine& line, SidebarStatus* owner) : QWidget(owner) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(line.title + QStringLiteral(", ") + line.detail);
    setAccessibleDescription(QStringLiteral("Opens Settings"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    auto* title = plainLabel(line.title, this);
    title->setFont(textFont(TextStyle::callout));
    auto* detail = plainLabel(line.detail, this);
    detail->setFont(textFont(TextStyle::caption));
    auto tint = [detail] {
      QPalette pal = detail->palette();
      pal.setColor(QPalette::WindowText, secondaryColor());
      detail->setPalette(pal);
    };
    tint();
    connect(&Appearance::current(), &Appearance::changed, detail, tint);
    // The glyph's bottom sits a point below the title's baseline.
    const QFontMetrics fm(title->font());
    auto* glyphBox = new QWidget(this);
    glyphBox->setFixedSize(7, fm.ascent() + 1);
    auto* glyph = new StatusGlyph(line.status, 7, std::nullopt, glyphBox);
    glyph->setGeometry(0, fm.ascent() + 1 - 7, 7, 7);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title);
    texts->addWidget(detail);
    row->addWidget(glyphBox, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    owner_ = owner;
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit owner_->openSettings();
  }

 private:
  SidebarStatus* owner_ = nullptr;
};

}  // namespace

SidebarStatus::SidebarStatus(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 10);
  layout->setSpacing(2);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  layout->addWidget(divider);
  layout->addSpacing(4);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(2);
  layout->addLayout(rows_);
}

void SidebarStatus::setLines(const std::vector<StatusLine>& lines) {
  if (lines == lines_) return;
  lines_ = lines;
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const StatusLine& line : lines_) rows_->addWidget(new StatusLineButton(line, this));
}

QWidget* SidebarStatus::lineWidget(int index) const {
  QLayoutItem* item = rows_->itemAt(index);
  return item ? item->widget() : nullptr;
}

}  // namespace vesk::window
