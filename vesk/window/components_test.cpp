/*
 * Checks the small widgets that the window's views share: how rows divide and place their
 * children, how titles and labels keep to their lines, and which colours reach the screen. The row
 * arithmetic is tested on bare numbers first, then through real widgets given an exact geometry.
 * Colour checks render a widget or an icon to an image and compare its pixels with the palette.
 * The last test compares nothing: it builds a gallery and hands it to the screenshot writer.
 */
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/card.h"
#include "vesk/window/flow_row.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/info_row.h"
#include "vesk/window/pill.h"
#include "vesk/window/status_label.h"
#include "vesk/window/title_accessory_row.h"
#include "vesk/window/view_screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <limits>

namespace vesk::window {
namespace {

using Rows = std::vector<std::vector<int>>;

TEST(FlowRow, DividesChildrenIntoRows) {
  struct Case {
    const char* what;
    std::vector<double> widths;
    double max;
    Rows rows;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The gap is 6 throughout. Two children of 50 take 50 + 6 + 50 = 106, so they just fit 106; a
  // third would need 162 and moves down at 156. No children still give one row, an empty one, not
  // an empty list of rows.
  const Case cases[] = {
      {"no children", {}, 100, {{}}},
      {"third child crosses 156", {50, 50, 50}, 156, {{0, 1}, {2}}},
      {"landing exactly on the edge stays", {50, 50}, 106, {{0, 1}}},
      {"a too-wide child gets its own row", {30, 200, 30}, 100, {{0}, {1}, {2}}},
      {"a too-wide first child overflows alone", {200, 30}, 100, {{0}, {1}}},
      {"unspecified width keeps one row", {500, 500, 500}, inf, {{0, 1, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(flowRows(c.widths, c.max, 6), c.rows) << c.what;
}

// A given width comes back unchanged, even with no children or with room left over; without one
// the width is 0 and the children stay in one row, as high as the tallest. At 156 the third child
// wraps, so the height is the first row's 20, the gap of 6 and the second row's 14.
TEST(FlowRow, Measures) {
  const auto empty = flowSize({}, 120, 6);
  EXPECT_EQ(empty.height, 0);
  EXPECT_EQ(empty.width, 120);
  const auto unspecified = flowSize({{50, 10}, {50, 20}}, std::nullopt, 6);
  EXPECT_EQ(unspecified.width, 0);
  EXPECT_EQ(unspecified.height, 20);
  const auto wrapped = flowSize({{50, 10}, {50, 20}, {50, 14}}, 156, 6);
  EXPECT_EQ(wrapped.width, 156);
  EXPECT_EQ(wrapped.height, 20 + 6 + 14);
}

// A child whose ideal size is known exactly, so the expected positions can be worked out by hand;
// `parent` owns it.
QWidget* box(int w, int h, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setFixedSize(w, h);
  return widget;
}

TEST(FlowRow, PlacesAtIdealSizeCentredInTheirRow) {
  QWidget host;
  auto* flow = new FlowRow(6, &host);
  QWidget* a = box(50, 10, &host);
  QWidget* b = box(50, 20, &host);
  QWidget* c = box(50, 14, &host);
  for (QWidget* w : {a, b, c}) flow->addWidget(w);
  // The first row is 20 high, as its tallest child: the one 10 high sits at (20 - 10) / 2 = 5, and
  // the next starts at x = 50 + 6 = 56. The second row starts at y = 20 + 6 = 26. The spare
  // height, 100 against the 40 needed, doesn't spread the rows.
  flow->setGeometry(QRect(0, 0, 156, 100));
  EXPECT_EQ(a->geometry(), QRect(0, 5, 50, 10));
  EXPECT_EQ(b->geometry(), QRect(56, 0, 50, 20));
  EXPECT_EQ(c->geometry(), QRect(0, 26, 50, 14));
  EXPECT_EQ(flow->heightForWidth(156), 40);
}

TEST(TitleAccessoryRow, MovesTheAccessoryBelowWhenShort) {
  // The gap between title and accessory is 8, so 100 + 8 + 40 = 148 is the least width that fits.
  EXPECT_TRUE(titleAndAccessoryFitOneLine(100, 40, 148));
  EXPECT_FALSE(titleAndAccessoryFitOneLine(100, 40, 147));

  QWidget host;
  auto* title = new QLabel(QStringLiteral("A title of some length"));
  title->setWordWrap(true);
  auto* accessory = new Pill(QStringLiteral("On Desk"), Pill::Tone::green);
  auto* row = new TitleAccessoryRow(title, accessory, &host);
  const int oneLine = idealWidth(title) + 8 + accessory->sizeHint().width();
  row->setGeometry(QRect(0, 0, oneLine + 30, 100));
  // QRect::right() is the last pixel inside, so a row 30 wider than needed ends at oneLine + 29:
  // the accessory goes to the far edge and the spare room lies before it.
  EXPECT_EQ(accessory->geometry().right(), oneLine + 29);
  EXPECT_EQ(title->geometry().left(), 0);
  row->setGeometry(QRect(0, 0, oneLine - 1, 100));
  EXPECT_EQ(accessory->geometry().left(), 0);
  // bottom() is also the last pixel inside: the + 1 steps past the title, and the 4 is the gap
  // between the two lines.
  EXPECT_EQ(accessory->geometry().top(), title->geometry().bottom() + 1 + 4);
}

// Given the one-line width, a title never wraps: a rounded advance or a last glyph reaching past
// its advance ("4", "r") used to leave it a pixel short.
TEST(TitleAccessoryRow, ATitleGivenItsIdealWidthStaysOnOneLine) {
  // Seven titles in four styles and two weights make 56 combinations, since rounding differs with
  // the glyphs and the font; the trace names the one that fails.
  const char* titles[] = {"myvesk \u00B7 X4", "Pocket reader \u00B7 X4", "Travel \u00B7 X4", "The Lighthouse Keeper",
                          "Desk reader \u00B7 X3", "A Winter Orchard", "Small River Essays"};
  for (const char* text : titles) {
    for (const TextStyle style : {TextStyle::callout, TextStyle::body, TextStyle::headline, TextStyle::title3}) {
      for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold}) {
        SCOPED_TRACE(std::string(text) + " style " + std::to_string(int(style)) + " weight " + std::to_string(weight));
        QWidget host;
        auto* title = new QLabel(QString::fromUtf8(text));
        title->setWordWrap(true);
        title->setFont(textFont(style, weight));
        auto* accessory = new Pill(QStringLiteral("On Desk"), Pill::Tone::green);
        auto* row = new TitleAccessoryRow(title, accessory, &host);
        const int oneLine = idealWidth(title) + 8 + accessory->sizeHint().width();
        ASSERT_TRUE(row->oneLine(oneLine));
        row->setGeometry(QRect(0, 0, oneLine, 100));
        // At the largest width a widget can have, the title can't wrap, so an equal height means
        // it didn't wrap at its own width either.
        EXPECT_EQ(title->heightForWidth(title->width()), title->heightForWidth(QWIDGETSIZE_MAX));
      }
    }
  }
}

TEST(Components, PillStaysOnOneLineAndInfoRowLabelKeepsItsColumn) {
  Pill pill(QStringLiteral("A very long pill text that cannot fit"), Pill::Tone::rust);
  const int height = pill.sizeHint().height();
  // Squeezing the pill must not make it ask for a second line; its minimum width stays below its
  // ideal one, so a layout is able to squeeze it.
  pill.resize(40, height);
  EXPECT_EQ(pill.sizeHint().height(), height);
  EXPECT_LT(pill.minimumSizeHint().width(), pill.sizeHint().width());

  InfoRow row(QStringLiteral("A label much longer than the column"), QStringLiteral("Value"));
  row.resize(300, row.heightForWidth(300));
  row.show();
  // Takes the first label found in the row to be the name and not the value, so this relies on the
  // order in which the row creates its children. The row is shown first so that its layout has run
  // and the label has its final size.
  auto* label = row.findChildren<QLabel*>().front();
  EXPECT_EQ(label->width(), InfoRow::kLabelWidth);
  EXPECT_GT(label->height(), label->fontMetrics().height());
}

// Renders the widget without needing it on screen. `at` counts image pixels, which equal widget
// coordinates at a device pixel ratio of 1.
QColor pixel(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

TEST(Components, CalloutAndPillColoursFollowTheirKind) {
  // The appearance is shared by the whole process, so it is set here instead of relying on what
  // ran before; the expected colours below are read from the same one.
  Appearance::current().set({AppearanceKind::light, false});
  struct Case {
    Callout::Kind kind;
    PaletteColor fill, text;
  };
  for (const Case& c : {Case{Callout::Kind::attention, PaletteColor::rustWash, PaletteColor::rust},
                        Case{Callout::Kind::calm, PaletteColor::greenWash, PaletteColor::ink},
                        Case{Callout::Kind::neutral, PaletteColor::shelf, PaletteColor::ink}}) {
    Callout callout(c.kind, QStringLiteral("<b>x</b> is shown as typed"));
    // heightForWidth() is -1 for a widget whose layout doesn't trade height for width; 40 then
    // stands in.
    callout.resize(240, callout.heightForWidth(240) > 0 ? callout.heightForWidth(240) : 40);
    // x = 4 lies within the callout's margin of 10, left of the icon, and half the height keeps
    // clear of the rounded corners, so only the fill is sampled.
    EXPECT_EQ(pixel(callout, {4, callout.height() / 2}), paletteColor(c.fill));
    auto* label = qobject_cast<QLabel*>(callout.content());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The label sets no colour itself: this one must have come down from the callout's palette.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), paletteColor(c.text));
  }
  Card card(12, new QLabel(QStringLiteral("x")));
  card.resize(100, 60);
  // The border is 1 pixel wide, so the top row shows it, and two rows further down there is only
  // fill, still above the content, which starts at 12.
  EXPECT_EQ(pixel(card, {50, 0}), paletteColor(PaletteColor::line));
  EXPECT_EQ(pixel(card, {50, 2}), paletteColor(PaletteColor::card));
}

TEST(Icons, EveryIconDrawsInItsColour) {
  const QColor green = resolvedColor(PaletteColor::green, AppearanceKind::light);
  for (const QString& name : icons::names()) {
    const QImage image = icons::pixmap(name, 16, green, 2).toImage();
    // A size of 16 at a scale of 2 gives 32 pixels a side, the bounds of the loops below.
    ASSERT_EQ(image.size(), QSize(32, 32)) << name.toStdString();
    int painted = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only opaque pixels are compared: smoothed edges are partly transparent, and their colour
        // may be rounded. The count afterwards catches an icon that came out blank, which would
        // otherwise pass with nothing compared.
        if (c.alpha() == 255) {
          ++painted;
          EXPECT_EQ(c.rgb(), green.rgb()) << name.toStdString();
        }
      }
    EXPECT_GT(painted, 10) << name.toStdString();
  }
  EXPECT_TRUE(icons::pixmap(QStringLiteral("no.such.icon"), 16, green).isNull());
}

// The shared pieces side by side, for a person to look at in both appearances.
TEST(Components, Screenshot) {
  QWidget gallery;
  gallery.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&gallery);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  auto* pills = new QWidget;
  auto* flow = new FlowRow(6, pills);
  flow->addWidget(new Pill(QStringLiteral("On 2 readers"), Pill::Tone::green));
  flow->addWidget(new Pill(QStringLiteral("In library"), Pill::Tone::neutral));
  flow->addWidget(new Pill(QStringLiteral("Needs attention"), Pill::Tone::rust));
  layout->addWidget(pills);
  layout->addWidget(new Callout(Callout::Kind::attention, QStringLiteral("This book couldn’t be prepared for Desk.")));
  layout->addWidget(new Callout(Callout::Kind::calm, QStringLiteral("Everything is on your readers.")));
  layout->addWidget(new Callout(Callout::Kind::neutral, QStringLiteral("Originals are stored on this computer.")));
  auto* info = new QWidget;
  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->addWidget(new InfoRow(QStringLiteral("File"), QStringLiteral("pride-and-prejudice.epub")));
  infoLayout->addWidget(new InfoRow(QStringLiteral("Added"), QStringLiteral("today, 14:05")));
  layout->addWidget(new Card(12, info));
  const std::pair<CopyStatus, const char*> labels[] = {
      {CopyStatus::on, "On Desk"},           {CopyStatus::queued, "Waiting for Desk"},
      {CopyStatus::update, "Update waiting"}, {CopyStatus::preparing, "Preparing · 42%"},
      {CopyStatus::library, "In library only"}, {CopyStatus::attention, "Needs attention"},
      {CopyStatus::kept, "Kept on Desk"},     {CopyStatus::remove, "Comes off Desk"},
  };
  // Only the copy being prepared has a progress, 0.42 to match its "42%"; the others pass none.
  for (const auto& [status, text] : labels)
    layout->addWidget(new StatusLabel(status, QString::fromUtf8(text), 10,
                                      status == CopyStatus::preparing ? std::optional(0.42) : std::nullopt));
  auto* title = new QLabel(QStringLiteral("Pride and Prejudice"));
  title->setFont(serifFont(22));
  auto* titled = new QWidget;
  new TitleAccessoryRow(title, new Pill(QStringLiteral("Reading"), Pill::Tone::green), titled);
  layout->addWidget(titled);
  gallery.resize(360, gallery.sizeHint().height());
  gallery.show();
  writeScreenshots(gallery, QStringLiteral("components"));
  // Passes once everything has been built and handed over; how it looks is left to the person.
  SUCCEED();
}

}  // namespace
}  // namespace vesk::window
