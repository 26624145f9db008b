#pragma once

// What the reader pages say and which of their controls work, as plain functions of the
// reader's detail, its live sync and what the hub reports; the views only lay them out.

#include "vesk/library/display_texts.h"
#include "vesk/library/reader.h"
#include "vesk/shell/reader_detail.h"
#include "vesk/shell/reader_hub_interface.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vesk::readerviews {

using Sync = shell::ReaderHubInterface::Sync;
using library::SyncPhase;

// How the page reaches the reader right now.
enum class Link { usb, wifi, card, none };

// What the page asks of the hub, gathered once per drawing; all false without a hub.
struct HubFacts {
  bool hasHub = false;
  bool overUSB = false;
  bool wireless = false;
  bool cardOnly = false;
  bool canUpdateFirmware = false;
  std::optional<QString> notice;
};

// --- The page and its toolbar ---

// A reader connected, or whose sync runs or is in doubt, keeps the connected page.
bool showsConnectedPage(const shell::ReaderDetail& detail, SyncPhase phase);

struct ToolbarButton {
  bool eject = false;  // Eject, else Connect
  QString label, icon, help;
  bool enabled = true;
  bool goToDone = false;  // Connect: go straight on to checking what completed
};
// `reader` none: a reader the model doesn't know ("Reader").
ToolbarButton toolbarButton(const std::optional<library::Reader>& reader, bool connected, SyncPhase phase);

Link link(const shell::ReaderDetail& detail, const HubFacts& hub);
// "x4 · connected by USB": the window's subtitle of the connected page.
QString connectedSubtitle(const shell::ReaderDetail& detail, Link link);
// The header's state line: "Connected by USB", "Not connected · as last seen …".
QString headerStateText(const shell::ReaderDetail& detail, Link link);
// The firmware up to its first "+", skipping empty pieces; the whole text when nothing is left.
QString shortFirmware(const QString& firmware);
// "X4 · 480 × 800 · 220 ppi   ·   vesk 1.4.2   ·   ID ": the identity line before the short id.
QString identityLine(const shell::ReaderDetail& detail);

struct BooksRow {
  QString count;  // semibold
  QString words;  // "after the next sync" or "on the reader"
};
BooksRow booksRow(const shell::ReaderDetail& detail);
// "1.2 GB free of 4 GB": the free part (semibold) and the rest.
std::pair<QString, QString> cardRow(const shell::ReaderDetail& detail);

struct Capacity {
  double base = 0, added = 0;
};
Capacity capacity(const shell::ReaderDetail& detail);
// min(x, 1) for x ≥ 0, else 0 (also for NaN).
double clampFraction(double x);

// --- The sync card's summary ---

enum class NoteIcon { warning, clock, check, checkCircle };
struct Note {
  NoteIcon icon;
  QString text;
  bool operator==(const Note&) const = default;
};
struct FirmwareButton {
  QString label;
  bool enabled = true;
  bool operator==(const FirmwareButton&) const = default;
};
struct Summary {
  QString title;
  QString sentence;
  std::optional<QString> message;
  bool messageCalm = false;
  std::optional<std::array<int, 3>> counts;  // to put on, to update, to take off
  std::vector<Note> notesBefore;             // the problems, above the firmware button
  std::optional<FirmwareButton> firmware;
  std::vector<Note> notesAfter;
  std::vector<QString> log, timing;
  bool operator==(const Summary&) const = default;
};
// `firmwareUpdate`: the model's answer whether the carried firmware differs from the reader's.
Summary summary(const shell::ReaderDetail& detail, const Sync& sync, bool firmwareUpdate, const HubFacts& hub,
                const QDateTime& now, const library::Calendar& calendar = library::Calendar::current());
// Whether a problem of the plan asks for the reader's vesk to be updated.
bool asksForFirmwareUpdate(const std::vector<QString>& problems);
// “A”, “B” and “C”; the first three and "and N more" beyond.
QString titleList(const std::vector<QString>& titles);

// --- The steps of a running sync ---

enum class StepState { done, now, todo };
struct StepRowData {
  QString label, detail;
  StepState state = StepState::todo;
  std::optional<double> progress;
  bool isLast = false;
  QString accessibleValue;  // "Done", "In progress", "Waiting"
  bool operator==(const StepRowData&) const = default;
};
std::array<StepRowData, 5> stepRows(const Sync& sync);
bool canStop(const Sync& sync);
// Beside the disabled stop button from the switch on.
std::optional<QString> switchingText(const Sync& sync);
QString syncingTitle(const QString& name);
QString syncingNote(const HubFacts& hub);

// --- The outcome of a switch in doubt ---

struct Outcome {
  QString title, symbol, headline, detail;
  bool attention = true;
  bool operator==(const Outcome&) const = default;
};
Outcome unknownOutcome(const QString& name);

// --- The contents card ---

enum class ContentsTab { all = 0, device = 1, older = 2 };
std::vector<const library::ReaderContent*> tabEntries(const std::vector<library::ReaderContent>& contents,
                                                      ContentsTab tab);
// 12 rows unless all are asked for; 13 shows 12 and the button.
int shownRows(int listed, bool all);
std::array<QString, 3> tabTitles(const std::vector<library::ReaderContent>& contents);
QString emptyContentsText(ContentsTab tab);
QString showAllText(int listed);
QString contentsHeading(const shell::ReaderDetail& detail);
QString contentsReadText(const shell::ReaderDetail& detail, const QDateTime& now,
                         const library::Calendar& calendar = library::Calendar::current());
struct RowButton {
  QString text, help;
  bool cancel = false;  // Cancel Removal
};
// Only books from elsewhere have one.
std::optional<RowButton> rowButton(const library::ReaderContent& content);
bool removalButtonsEnabled(SyncPhase phase);

// --- The page of a reader that is away ---

QString awayStateText(const library::Reader& reader);
QString awayIdentity(const shell::ReaderDetail& detail);
QString awaySentence(const shell::ReaderDetail& detail);
QString awaySubtitle(const library::Reader& reader);

}  // namespace vesk::readerviews
