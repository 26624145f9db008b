#include "vesk/readerviews/device_header.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/window/fonts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk::readerviews {

using window::TextStyle;

DeviceHeader::DeviceHeader(QWidget* parent)
    : QWidget(parent),
      glyph_(new window::StatusGlyph(library::CopyStatus::library, 9, std::nullopt, this)),
      state_(textLabel({}, window::textFont(TextStyle::body, QFont::Medium), false, this)),
      identity_(new IdentityLine(this)),
      notice_(textLabel({}, window::textFont(TextStyle::callout), false, this)),
      booksCount_(textLabel({}, window::textFont(TextStyle::callout, QFont::DemiBold), false, this)),
      booksWords_(textLabel({}, window::textFont(TextStyle::callout), false, this)),
      cardFree_(textLabel({}, window::textFont(TextStyle::callout, QFont::DemiBold), false, this)),
      cardTotal_(textLabel({}, window::textFont(TextStyle::callout), false, this)),
      bar_(new CapacityBar(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(28);

  auto* left = new QVBoxLayout;
  left->setSpacing(8);
  auto* stateRow = new QHBoxLayout;
  stateRow->setSpacing(8);
  stateRow->addWidget(glyph_, 0, Qt::AlignVCenter);
  stateRow->addWidget(state_, 1);
  left->addLayout(stateRow);
  left->addWidget(identity_);
  left->addWidget(notice_);
  row->addLayout(left, 1);

  auto* right = new QWidget(this);
  // 280 wide where there is room; in the narrowest window it gives way rather than push the page
  // wider than the window.
  right->setMinimumWidth(200);
  right->setMaximumWidth(280);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  rightColumn->setSpacing(12);
  auto* books = new QHBoxLayout;
  books->addWidget(textLabel(tr("Books"), window::textFont(TextStyle::callout), true, right));
  books->addStretch(1);
  books->addWidget(booksCount_);
  books->addSpacing(3);
  books->addWidget(booksWords_);
  rightColumn->addLayout(books);
  auto* card = new QVBoxLayout;
  card->setSpacing(4);
  auto* cardRowLayout = new QHBoxLayout;
  cardRowLayout->setSpacing(0);
  cardRowLayout->addWidget(textLabel(tr("Card"), window::textFont(TextStyle::callout), true, right));
  cardRowLayout->addStretch(1);
  cardRowLayout->addWidget(cardFree_);
  cardRowLayout->addWidget(cardTotal_);
  card->addLayout(cardRowLayout);
  card->addWidget(bar_);
  rightColumn->addLayout(card);
  for (QLabel* l : {booksCount_, booksWords_, cardFree_, cardTotal_}) l->setWordWrap(false);
  row->addWidget(right, 1, Qt::AlignVCenter);
}

void DeviceHeader::set(const PageState& s) {
  const Link l = link(s.detail, s.hub);
  glyph_->setStatus(l == Link::none ? library::CopyStatus::library : library::CopyStatus::on);
  state_->setText(headerStateText(s.detail, l));
  identity_->set(identityLine(s.detail), s.detail.deviceIDShort);
  notice_->setVisible(s.hub.hasHub && s.hub.notice.has_value());
  notice_->setText(s.hub.notice.value_or(QString()));
  tint(notice_, window::PaletteColor::rust);
  const BooksRow books = booksRow(s.detail);
  booksCount_->setText(books.count);
  booksWords_->setText(books.words);
  const auto [free, total] = cardRow(s.detail);
  cardFree_->setText(free);
  cardTotal_->setText(total);
  bar_->set(capacity(s.detail));
}

}  // namespace vesk::readerviews
