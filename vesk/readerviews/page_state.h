#pragma once

#include "vesk/readerviews/reader_view_texts.h"

#include <optional>

namespace vesk::shell {
class AppModel;
}

namespace vesk::readerviews {

// Everything one drawing of a reader's page reads, gathered once.
struct PageState {
  shell::ReaderDetail detail;
  Sync sync;
  HubFacts hub;
  bool firmwareUpdate = false;
  QDateTime now;
};

// Gathers what one drawing of a reader's page reads; none for a reader the model doesn't know.
std::optional<PageState> pageState(shell::AppModel& model, const QString& readerID);
HubFacts hubFacts(const shell::AppModel& model, const QString& readerID);

}  // namespace vesk::readerviews
