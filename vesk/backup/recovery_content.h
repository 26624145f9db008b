#pragma once

#include "vesk/backup/catalog_revisions.h"
#include "vesk/backup/launch_problem.h"
#include "vesk/library/display_texts.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::backup {

// What the recovery screen shows, as plain values: the view draws them and
// calls the model operation each button names.

// The model operation behind a button.
enum class RecoveryAction {
  reopenLibrary,       // try opening again
  openEarlierVersion,  // with the card's or row's revision
  saveOriginalsHere,
  startRecovery,  // the walkthrough's simulated recovery
  openSettings,
  goToLibrary,  // leave the walkthrough for the library
  none,
};

struct TextRun {
  enum class Style { plain, semibold, italic };
  QString text;
  Style style = Style::plain;
  bool operator==(const TextRun&) const = default;
};

// One fact about the library: a check mark when good, the attention glyph otherwise.
struct StatusCard {
  QString title;
  QString detail;
  bool good = false;
  bool operator==(const StatusCard&) const = default;
};

// One way out, with its one button.
struct OptionCard {
  QString title;
  QString detail;
  QString button;
  bool recommended = false;  // the "Recommended" pill and the green wash
  bool prominent = false;    // the prominent style, answering Return
  RecoveryAction action = RecoveryAction::none;
  std::optional<CatalogRevisions::Revision> revision;
  bool operator==(const OptionCard&) const = default;
};

struct EarlierVersionRow {
  QString text;  // "<date, time> · <books> books · <reason>"; its button is "Open"
  CatalogRevisions::Revision revision;
  bool operator==(const EarlierVersionRow&) const = default;
};

struct RecoveryTexts {
  static constexpr QLatin1StringView windowTitle{"vesk"};
  static constexpr QLatin1StringView subtitle{"Library paused for recovery"};
  static constexpr QLatin1StringView recommended{"Recommended"};
  static constexpr QLatin1StringView earlierVersions{"Earlier versions"};
  static constexpr QLatin1StringView openRow{"Open"};
  static constexpr QLatin1StringView technicalDetails{"Technical details"};
};

// The window's subtitle: a library another copy of vesk holds is in use, not paused for recovery.
QString recoverySubtitle(const std::optional<LaunchProblem>& problem);

// What reading the earlier versions found, newest first: how many of the newest can't be read
// (all of them when none can), and the originals the newest readable one doesn't name.
struct VersionsRead {
  std::size_t unreadable = 0;
  qint64 addedAfter = 0;
  bool operator==(const VersionsRead&) const = default;
};

// Reads `revisions` (newest first) from the newest until one can be read (unlistedOriginals).
VersionsRead readVersions(const QString& libraryRoot, const std::vector<CatalogRevisions::Revision>& revisions);

// The screen for a library that couldn't be opened. In order: headline and
// explanation, the callout, the status cards, the card opening the newest
// revision, the "Earlier versions" rows, the other cards, the technical details.
struct LibraryRecoveryContent {
  QString headline;
  QString explanation;
  std::optional<QString> callout;
  std::vector<StatusCard> statusCards;
  std::optional<OptionCard> openVersion;
  std::vector<EarlierVersionRow> earlierVersions;  // at most 12, the second to the thirteenth newest
  std::vector<OptionCard> options;
  std::optional<QString> technicalDetails;

  static constexpr std::size_t maximumEarlierVersions = 12;

  // `revisions` newest first; `originals` the count of the library's originals; `read` what
  // readVersions found in the revisions; `roomNeeded` the free room opening needs (roomToOpen),
  // said when the disk is full.
  static LibraryRecoveryContent make(const LaunchProblem& problem, const std::optional<QString>& recoveryProblem,
                                     const std::vector<CatalogRevisions::Revision>& revisions, qint64 originals,
                                     VersionsRead read, qint64 roomNeeded, const QDateTime& now,
                                     const library::Calendar& calendar = library::Calendar::current());

  bool operator==(const LibraryRecoveryContent&) const = default;
};

// The originals in the folder "originals" of the library root (files named by their
// SHA-256), not recursive; 0 when it is missing or can't be listed.
qint64 originalsCount(const QString& libraryRoot);

// The three fixed pages of the prototype's recovery walkthrough.
struct RecoveryWalkthrough {
  struct FileRow {
    QString name;
    QString detail;
    bool operator==(const FileRow&) const = default;
  };
  struct Choices {
    QString headline;
    std::vector<TextRun> explanation;
    std::vector<StatusCard> statusCards;
    std::vector<OptionCard> options;
    QString copiesTitle;  // a disclosure group, closed at first
    QString copiesNote;
    std::vector<FileRow> files;
    QString moreFiles;
    QString saveButton;  // does nothing
    QString technicalDetails;
    QString helpTooltip;  // the help button does nothing
  };
  struct Recovering {
    QString headline;
    QString detail;
    int percent = 0;  // of 100
    QString progressLabel;
  };
  struct Result {
    QString headline;
    QString summary;
    std::vector<TextRun> summaryDetail;
    QString note;
    std::vector<OptionCard> buttons;  // shown as a row of buttons, without cards
  };

  static Choices choices();
  static Recovering recovering(int percent);
  static Result result();
};

}  // namespace vesk::backup
