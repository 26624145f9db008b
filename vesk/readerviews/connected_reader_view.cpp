#include "vesk/readerviews/connected_reader_view.h"

#include "vesk/readerviews/contents_card.h"
#include "vesk/readerviews/device_header.h"
#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/readerviews/sync_card.h"
#include "vesk/window/card.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk::readerviews {

ConnectedReaderView::ConnectedReaderView(shell::AppModel& model, QWidget* parent)
    : QWidget(parent),
      header_(new DeviceHeader),
      sync_(new SyncCard(model)),
      contents_(new ContentsCard(model)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  outer->addWidget(scroll);
  QVBoxLayout* column = pageColumn(scroll, 20);
  column->addWidget(header_);
  column->addWidget(new window::Card(22, sync_));
  column->addWidget(new window::Card(22, contents_));
  column->addStretch(1);
}

void ConnectedReaderView::set(const PageState& state) {
  header_->set(state);
  sync_->set(state);
  contents_->set(state.detail, state.sync.phase, state.now);
}

}  // namespace vesk::readerviews
