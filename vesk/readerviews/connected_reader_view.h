#pragma once

#include "vesk/readerviews/page_state.h"

#include <QWidget>

namespace vesk::readerviews {

class ContentsCard;
class DeviceHeader;
class SyncCard;

// A connected reader's page, or one whose sync runs or is in doubt.
class ConnectedReaderView final : public QWidget {
  Q_OBJECT
 public:
  ConnectedReaderView(shell::AppModel& model, QWidget* parent = nullptr);
  void set(const PageState& state);

  DeviceHeader* header() const { return header_; }
  SyncCard* syncCard() const { return sync_; }
  ContentsCard* contents() const { return contents_; }

 private:
  DeviceHeader* header_;
  SyncCard* sync_;
  ContentsCard* contents_;
};

}  // namespace vesk::readerviews
