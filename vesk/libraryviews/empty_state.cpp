#include "vesk/libraryviews/empty_state.h"

#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk::libraryviews {

EmptyState::EmptyState(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(40, 24, 40, 24);
  column->setSpacing(8);
  column->addStretch(1);
  symbol_ = new QLabel(this);
  symbol_->setAlignment(Qt::AlignCenter);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setFont(window::textFont(window::TextStyle::title3, QFont::DemiBold));
  text_ = new QLabel(this);
  text_->setTextFormat(Qt::PlainText);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setFont(window::textFont(window::TextStyle::body));
  action_ = new QPushButton(this);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addWidget(text_, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  column->addWidget(action_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(&window::Appearance::current(), &window::Appearance::changed, this,
          [this] { set(symbolName_, title_->text(), text_->text(), action_->text()); });
}

void EmptyState::set(const QString& symbol, const QString& title, const QString& text, const QString& action) {
  symbolName_ = symbol;
  QPalette dim = text_->palette();
  dim.setColor(QPalette::WindowText, window::secondaryColor());
  text_->setPalette(dim);
  symbol_->setPixmap(window::icons::pixmap(symbol, 40, window::secondaryColor(), devicePixelRatioF()));
  title_->setText(title);
  text_->setText(text);
  fitText();
  action_->setText(action);
  action_->setVisible(!action.isEmpty());
}

void EmptyState::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitText();
}

void EmptyState::fitText() {
  // A wrapped label laid out by alignment gets its plain size hint: give it its lines' height,
  // 380 wide at most and no wider than a narrow column (the inspector's) leaves it.
  const int w = std::clamp(width() - 80, 120, 380);
  // A label that was never given a text has no height for a width: a page that is laid out
  // before set() (a hidden page of a stack) has nothing to fit yet.
  const int h = text_->heightForWidth(w);
  if (h < 0) return;
  if (text_->width() != w || text_->height() != h) text_->setFixedSize(w, h);
}

}  // namespace vesk::libraryviews
