#pragma once

namespace vesk::readerviews {

// Registers the panes "reader", "readerInspector" and "connectSheet" with the Library window.
void registerReaderPanes();

}  // namespace vesk::readerviews
