/*
 * Checks the install window's texts and footer choices against sessions set up by hand, with no
 * window and no reader. Each test builds its own InstallSession, moves it with the setters and
 * compares what the text functions return. Verdict, identity and backup are left unset, so the
 * footer cases show what is offered before a reader has answered.
 */
#include "vesk/installwindow/install_texts.h"

#include <gtest/gtest.h>

namespace vesk::installwindow {
namespace {

using Mode = InstallSession::Mode;
using Step = InstallSession::Step;

// Covers the two ways a backup row can stand out: hidden in restore mode, and skipped in install
// mode when no backup is wanted first.
TEST(InstallTexts, StepRowsNumberAndMarkEachStep) {
  InstallSession session;
  session.setMode(Mode::restore);
  session.setStep(Step::identify);
  const auto texts = steps(session);
  ASSERT_EQ(texts.size(), 6u);
  QStringList numbers;
  std::vector<StepMark> marks;
  for (int i = 0; i < 6; ++i) {
    const StepRow row = stepRow(Mode::restore, false, texts[i], i, static_cast<int>(session.step()));
    // Leaves hidden rows out of both lists, so the missing 4 below shows that numbering follows
    // the position and not the count of visible rows.
    if (!row.shown) continue;
    numbers << row.number;
    marks.push_back(row.mark);
  }
  EXPECT_EQ(numbers.join(','), "1,2,3,5,6");
  EXPECT_EQ(marks, (std::vector{StepMark::done, StepMark::done, StepMark::current, StepMark::later, StepMark::later}));
  EXPECT_EQ(texts[0].subtitle, "");  // no backup chosen yet

  // Install mode without a backup first: the backup row is skipped on every other step.
  struct Case {
    int current;
    StepMark backupMark;
  };
  // The current step runs from before the backup row (0, 2) through the row itself (3) to after it
  // (5). Only on 3 does the skipped mark give way.
  for (const Case& c : {Case{0, StepMark::skipped}, Case{2, StepMark::skipped}, Case{3, StepMark::current},
                        Case{5, StepMark::skipped}}) {
    EXPECT_EQ(stepRow(Mode::install, false, {"Back Up Its Firmware", "Optional"}, 3, c.current).mark, c.backupMark)
        << c.current;
  }
  // With a backup wanted, position 3 lies before step 5 and counts as done like any other earlier
  // step.
  EXPECT_EQ(stepRow(Mode::install, true, {"Back Up Its Firmware", "Optional"}, 3, 5).mark, StepMark::done);
}

// An unknown model id leaves the session without a profile. The same session then has to fall back
// to "reader" in the step subtitle and the setup title, and to the cable wording in the
// instructions.
TEST(InstallTexts, ShortNameAndMissingModel) {
  InstallSession session;
  session.setChosenModel("x4pro");
  ASSERT_TRUE(session.profile());
  EXPECT_EQ(shortName(session), QString(session.profile()->name).remove("Xteink "));
  EXPECT_FALSE(shortName(session).contains("Xteink"));
  session.setChosenModel("nothing-like-it");
  EXPECT_EQ(shortName(session), "reader");
  EXPECT_EQ(steps(session)[0].subtitle, "reader");
  EXPECT_EQ(setupTitle(session), "Start the reader in setup mode");
  EXPECT_EQ(setupInstructions(session)[0], "Have a USB-C cable that carries data ready, not only charge.");
}

// The chosen model and the backup's model differ on purpose, in name and in connector, so a mix-up
// would show in both texts. Going back to install mode then shows that the earlier choice of model
// was kept.
TEST(InstallTexts, TheRestoreSetupPageNamesTheBackupsModel) {
  InstallSession session;
  session.setChosenModel("x3");  // a pogo reader
  session.setMode(Mode::restore);
  FirmwareBackupRecord backup;
  backup.modelGuess = "x4pro";
  backup.chip = "ESP32-S3";
  session.setRestoreFrom(backup);
  EXPECT_EQ(setupTitle(session), "Start the X4 Pro in setup mode");
  EXPECT_EQ(setupInstructions(session)[0], "Have a USB-C cable that carries data ready, not only charge.");

  session.setMode(Mode::install);
  EXPECT_EQ(setupTitle(session), "Start the X3 in setup mode");
  EXPECT_EQ(setupInstructions(session)[0], "Clip the pogo adapter to the contacts on the back of the X3.");
}

// One session serves all the cases, so each case sets both mode and step before anything is
// compared.
TEST(InstallTexts, FooterFollowsTheSession) {
  InstallSession session;
  struct Case {
    Mode mode;
    Step step;
    Leading leading;
    bool goBack;
    QString title;
    bool enabled;
  };
  // No carried image: the model step's "Continue" stays disabled.
  const Case cases[] = {
      {Mode::install, Step::model, Leading::cancel, false, "Continue", false},
      {Mode::restore, Step::model, Leading::cancel, false, "Continue", false},
      {Mode::install, Step::setupMode, Leading::cancel, true, "Continue", false},
      {Mode::install, Step::identify, Leading::cancel, true, "Continue", false},
      {Mode::install, Step::backup, Leading::cancel, false, "Continue", false},
      {Mode::install, Step::write, Leading::writingNotice, false, "Continue", false},
      {Mode::install, Step::firstStart, Leading::nothing, false, "It’s Plugged In Again", true},
      {Mode::restore, Step::firstStart, Leading::nothing, false, "Done", true},
  };
  for (const Case& c : cases) {
    session.setMode(c.mode);
    session.setStep(c.step);
    const PrimaryButton primary = primaryButton(session);
    EXPECT_EQ(leading(session), c.leading) << int(c.step);
    EXPECT_EQ(showsGoBack(session), c.goBack) << int(c.step);
    EXPECT_EQ(primary.title, c.title) << int(c.step);
    EXPECT_EQ(primary.enabled, c.enabled) << int(c.step);
    // Checked on every case, because confirm is the action that leads to the write question.
    EXPECT_NE(primary.action, Primary::confirm) << "nothing asks to write without a verdict";
  }
}

TEST(InstallTexts, CardDetailAndConfirmation) {
  // Takes a copy of a real profile and overwrites each field that the detail reads, so the result
  // doesn't depend on the profile table. The densities 217 and 300 lie on either side of the limit
  // of 241.
  library::DeviceProfile profile = library::DeviceProfile::all().front();
  profile.ppi = 217;
  profile.touch = false;
  profile.frontlight = false;
  profile.usbPath = "usb-c";
  EXPECT_EQ(cardDetail(profile), "4.3″ · keys · USB-C");
  profile.ppi = 300;
  profile.touch = true;
  profile.frontlight = true;
  profile.usbPath = "pogo";
  EXPECT_EQ(cardDetail(profile), "3.7″ · touch · light · pogo adapter");

  InstallSession session;
  session.setChosenModel("x4pro");
  const Confirmation install = confirmation(session);
  EXPECT_EQ(install.confirmTitle, "Write vesk");
  // Nothing was verified in this session, so the message must not speak of a backup.
  EXPECT_TRUE(install.message.startsWith("Its current firmware is replaced."));
  session.setMode(Mode::restore);
  EXPECT_EQ(confirmation(session).title, "Put back the firmware from this backup?");
  EXPECT_EQ(confirmation(session).confirmTitle, "Put It Back");
}

}  // namespace
}  // namespace vesk::installwindow
