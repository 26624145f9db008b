#pragma once

namespace vesk::libraryviews {

// Makes the book inspector and the book information and preparation report sheets the Library
// window's "bookInspector", "bookInfoSheet" and "reportSheet".
void registerInspectorPanes();

}  // namespace vesk::libraryviews
