#include "vesk/platform/updates.h"

#include <QAction>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct FakeController : UpdateController {
  int* checks;
  bool automatic = true;
  explicit FakeController(int* counter) : checks(counter) {}
  void checkForUpdates() override { ++*checks; }
  bool automaticChecks() const override { return automatic; }
  void setAutomaticChecks(bool on) override { automatic = on; }
};

TEST(Updates, GateAllowsOnlyAnHttpsFeedWithAKeyOutsideTests) {
  struct Case {
    UpdateGate gate;
    bool allowed;
  };
  const Case cases[] = {
      {{"https://updates.example/feed.xml", "key", false}, true},
      {{"HTTPS://updates.example/feed.xml", "key", false}, false},
      {{"http://updates.example/feed.xml", "key", false}, false},
      {{"https://updates.example/feed.xml", "", false}, false},
      {{"https://updates.example/feed.xml", "key", true}, false},
      {{"", "", false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.gate.allowsUpdates(), c.allowed) << c.gate.feed.toStdString();
}

TEST(Updates, ThisBuildHasNoUpdates) {
  EXPECT_FALSE(UpdateGate::current().allowsUpdates());
  EXPECT_EQ(Updates().controller(), nullptr);
}

TEST(Updates, CommandFollowsTheController) {
  // Actions belong to a GUI application; the tests beside it make their own core one.
  int argc = 1;
  char name[] = "vesk_platform_tests";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int checks = 0;
  const UpdateGate open{"https://updates.example/feed.xml", "key", false};
  const auto factory = [&](const UpdateGate&) { return std::make_unique<FakeController>(&checks); };

  Updates on(open, factory);
  std::unique_ptr<QAction> enabled(UpdateCommands{on}.makeAction(nullptr));
  EXPECT_EQ(enabled->text(), QStringLiteral("Check for Updates…"));
  EXPECT_TRUE(enabled->isEnabled());
  enabled->trigger();
  EXPECT_EQ(checks, 1);
  on.setAutomaticChecks(false);
  EXPECT_FALSE(on.automaticChecks());

  Updates underTests(UpdateGate{open.feed, open.key, true}, factory);
  EXPECT_EQ(underTests.controller(), nullptr);
  std::unique_ptr<QAction> disabled(UpdateCommands{underTests}.makeAction(nullptr));
  EXPECT_FALSE(disabled->isEnabled());
  underTests.setAutomaticChecks(true);
  EXPECT_FALSE(underTests.automaticChecks());
  underTests.checkForUpdates();
  EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace vesk
