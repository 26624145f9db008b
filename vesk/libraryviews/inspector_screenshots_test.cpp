/*
 * Drives one BookInspector through its states by changing the model's selection and tab, and has
 * writeScreenshots save each state. The same inspector is kept for these, so the pictures depend
 * on it following the model. Then the panes are registered and the inspector is pictured inside a
 * MainSplitView, and last come the two sheets, each in a dialog of its own. The assertions check
 * only that there are books and that the right kind of content is up.
 */
#include "vesk/libraryviews/book_information_sheet.h"
#include "vesk/libraryviews/book_inspector.h"
#include "vesk/libraryviews/inspector_panes.h"
#include "vesk/libraryviews/inspector_test_library.h"
#include "vesk/window/root_view.h"
#include "vesk/libraryviews/preparation_report_sheet.h"
#include "vesk/libraryviews/several_books.h"
#include "vesk/window/view_screenshots.h"

#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vesk::libraryviews::test {
namespace {

using library::InspectorTab;

// Layouts and scroll bars settle over a few rounds of posted events.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Every view of the inspector on the sample library, light and dark, into $VESK_SCREENSHOTS.
TEST_F(PrototypeInspector, PicturesOfEveryView) {
  // The choice of a book below falls back on books().front(), which needs a book to be there.
  ASSERT_FALSE(model_->books().empty());
  BookInspector inspector(*model_, {});
  inspector.resize(340, 900);
  inspector.show();
  // The sample book with the most to show on its tabs.
  const auto book = bookWhere([](const library::Book& b) { return b.savedCount > 0; }).value_or(model_->books().front());
  model_->setSelection({book.id});
  for (const auto& [tab, name] : {std::pair{InspectorTab::overview, "inspector-overview"},
                                  std::pair{InspectorTab::saved, "inspector-saved"},
                                  std::pair{InspectorTab::copies, "inspector-copies"}}) {
    model_->setInspectorTab(tab);
    ASSERT_TRUE(qobject_cast<SingleBookInspector*>(inspector.content()));
    window::writeScreenshots(inspector, QString::fromLatin1(name), settle);
  }
  // A sample library with no problem and no missing letters gives no such picture, and the test
  // still passes.
  if (const auto attention = bookWhere([](const library::Book& b) { return b.problem || !b.missingGlyphs.isEmpty(); })) {
    model_->setSelection({attention->id});
    model_->setInspectorTab(InspectorTab::overview);
    window::writeScreenshots(inspector, QStringLiteral("inspector-attention"), settle);
  }
  // Trashed books stay out of the selection. More than one other book is needed, as a selection of
  // one brings up SingleBookInspector and fails the assertion below.
  QSet<QString> all;
  for (const auto& b : model_->books())
    if (!b.trashed) all.insert(b.id);
  model_->setSelection(all);
  ASSERT_TRUE(qobject_cast<SeveralBooksInspector*>(inspector.content()));
  window::writeScreenshots(inspector, QStringLiteral("inspector-several"), settle);
  model_->setSelection({});
  window::writeScreenshots(inspector, QStringLiteral("inspector-none"), settle);

  // In the window, beside the library page.
  {
    // Registered before the frame is made, so that the frame can find "bookInspector".
    registerInspectorPanes();
    window::MainSplitView frame(*model_, {});
    frame.resize(1280, 800);
    frame.show();
    model_->setSelection({book.id});
    model_->setInspectorTab(InspectorTab::overview);
    window::writeScreenshots(frame, QStringLiteral("inspector-in-window"), settle);
  }

  for (const auto& [name, make] :
       std::initializer_list<std::pair<const char*, std::function<QWidget*(QWidget*)>>>{
           {"sheet-book-information", [&](QWidget* p) { return new BookInformationSheet(*model_, nullptr, book.id, p); }},
           {"sheet-preparation-report", [&](QWidget* p) { return new PreparationReportSheet(*model_, book.id, p); }}}) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // The dialog is the sheet's parent and is destroyed at the end of each round, taking the sheet
    // with it.
    layout->addWidget(make(&dialog));
    dialog.show();
    QCoreApplication::processEvents();
    window::writeScreenshots(dialog, QString::fromLatin1(name), settle);
  }
}

}  // namespace
}  // namespace vesk::libraryviews::test
