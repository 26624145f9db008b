/*
 * Checks that focus moves through a window in reading order, using a real window that is shown and
 * active. The fixture builds panes whose widgets are made in one order and laid out in another,
 * and gives each an object name so that the order can be compared as a list of strings. Key clicks
 * reach moveFocusAlong through the window's focusNextPrevChild, while focusOrder is called
 * directly. The window must be active before a test starts, because QApplication::focusWidget
 * follows only the active window.
 */
#include "vesk/shell/tab_order.h"

#include "vesk/shell/shell_test_application.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

QStringList names(const std::vector<QWidget*>& widgets) {
  QStringList out;
  for (const QWidget* w : widgets) out << w->objectName();
  return out;
}

template <class W>
W* named(const char* name, QWidget* parent = nullptr) {
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Tab and Shift+Tab as the application's windows take them.
class RegionWindow final : public QWidget {
 protected:
  // Qt hands a child's Tab up through its parents to the window, so this one override serves every
  // control in it.
  bool focusNextPrevChild(bool next) override { return moveFocusAlong(this, next); }
};

// A window as the library's is put together: its panes made in one order and laid out in
// another, a pane rebuilt after the rest, a tab widget, a hidden and a disabled control.
class TabOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    auto* splitter = new QSplitter(&window_);
    layout->addWidget(splitter);
    // Made right to left, laid out left to right.
    auto* inspector = named<QWidget>("inspectorPane");
    auto* detail = named<QWidget>("detailPane");
    auto* sidebar = named<QListView>("sidebar");
    splitter->addWidget(sidebar);
    splitter->addWidget(detail);
    splitter->addWidget(inspector);

    auto* detailLayout = new QVBoxLayout(detail);
    auto* toolbar = new QHBoxLayout;
    // Made before "add" but placed after it in the toolbar: creation order would give search, add,
    // where the layout gives add, search.
    auto* search = named<QLineEdit>("search", detail);
    auto* add = named<QPushButton>("add", detail);
    toolbar->addWidget(add);
    toolbar->addWidget(search);
    detailLayout->addLayout(toolbar);
    detailLayout->addWidget(named<QListView>("list", detail));
    auto* hidden = named<QPushButton>("hidden", detail);
    detailLayout->addWidget(hidden);
    hidden->hide();
    auto* disabled = named<QPushButton>("disabled", detail);
    disabled->setEnabled(false);
    detailLayout->addWidget(disabled);

    auto* inspectorLayout = new QVBoxLayout(inspector);
    tabs_ = named<QTabWidget>("tabs", inspector);
    tabs_->tabBar()->setObjectName(QStringLiteral("tabBar"));
    tabs_->addTab(named<QPushButton>("first"), QStringLiteral("One"));
    tabs_->addTab(named<QPushButton>("second"), QStringLiteral("Two"));
    inspectorLayout->addWidget(tabs_);
    // Built again after the window was made: last in Qt's own chain, not in the layout.
    inspectorLayout->insertWidget(0, named<QPushButton>("late"));

    window_.resize(800, 400);
    window_.show();
    window_.activateWindow();
    // A failure here is fatal and skips the test's body, which could not read the focus anyway.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  QWidget* focus() const { return QApplication::focusWidget(); }
  QString focusName() const { return focus() ? focus()->objectName() : QString(); }

  // Declared before the window, so it is built first and destroyed last: a QWidget needs a living
  // application.
  vesk::test::WidgetApplication app_;
  RegionWindow window_;
  QTabWidget* tabs_ = nullptr;
};

TEST_F(TabOrderTest, StopsFollowTheLayoutNotTheOrderOfMaking) {
  EXPECT_EQ(names(focusOrder(&window_)),
            (QStringList{"sidebar", "add", "search", "list", "late", "tabBar", "first"}));
  // Only the current page is visible, so "second" takes the place of "first". The five stops
  // before the tab bar are the same, hence mid(5).
  tabs_->setCurrentIndex(1);
  EXPECT_EQ(names(focusOrder(&window_)).mid(5), (QStringList{"tabBar", "second"}));
}

TEST_F(TabOrderTest, FocusGoesRoundBothWays) {
  const QStringList forward{"sidebar", "add", "search", "list", "late", "tabBar", "first", "sidebar"};
  // Starting on the last stop makes the first Tab wrap round to "sidebar".
  window_.findChild<QWidget*>(QStringLiteral("first"))->setFocus();
  for (const QString& expected : forward) {
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_EQ(focusName(), expected);
  }
  // The focus now rests on the final "sidebar", so the way back starts one entry earlier, at
  // "first".
  for (auto it = forward.rbegin() + 1; it != forward.rend(); ++it) {
    QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), *it);
  }
}

TEST_F(TabOrderTest, AFocusedControlThatIsHiddenHandsOnToTheNextStop) {
  auto* search = window_.findChild<QWidget*>(QStringLiteral("search"));
  search->setFocus();
  ASSERT_EQ(focus(), search);
  // Hiding the focused widget makes Qt ask for the next one. The hidden search field still has its
  // place in the walk, so the step goes on from there to "list".
  search->hide();
  EXPECT_EQ(focusName(), "list");
}

TEST_F(TabOrderTest, AWindowWithoutStopsLeavesTheFocusAlone) {
  // A plain QWidget has the policy Qt::NoFocus, so the root itself is no stop either.
  QWidget empty;
  empty.show();
  EXPECT_FALSE(moveFocusAlong(&empty, true));
  EXPECT_TRUE(focusOrder(nullptr).empty());
}

}  // namespace
}  // namespace vesk::shell
