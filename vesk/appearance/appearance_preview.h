#pragma once

#include "vesk/library/appearance_settings.h"
#include "vesk/preparation/cancel_token.h"
#include "vesk/preparation/pack_provider.h"
#include "vesk/preparation/pack_renderer.h"
#include "vesk/preparation/page_bitmap.h"
#include "vesk/shell/app_model.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::appearance {

using Target = shell::AppearanceTarget;
using preparation::CancelToken;
using preparation::LoadedPack;
using preparation::PageBitmap;

// The places one can jump to, in the order the window offers them.
enum class Jump { hardest, opening, note, contents, last };
const std::array<Jump, 5>& allJumps();
QString rawText(Jump jump);
std::optional<Jump> jumpFromRawText(QStringView text);

// One drawn page of a prepared copy.
struct Rendered {
  std::optional<PageBitmap> bitmap;  // none when the renderer couldn't draw it
  QString text;
  int page = 0;       // among the text pages, or the note pages with `notes`
  int pageCount = 0;  // of the same kind
  bool notes = false;

  // A page drawn again is always a change: bitmaps compare by their drawing's id.
  bool operator==(const Rendered&) const = default;
};

// What one drawing asks of the renderer, decided on the main thread.
struct DrawRequest {
  int layout = 1;
  std::optional<Jump> jump;
  std::uint64_t anchor = 0;
  std::optional<int> knownHardest;  // the remembered most demanding page of this copy and layout
  std::optional<std::uint64_t> contents;  // the position of the first contents entry, when readable
};

// What one drawing found; the main thread decides whether it still counts.
struct Drawn {
  Rendered page;
  bool notes = false;       // notes mode after this drawing
  std::uint64_t start = 0;  // where the text page begins; meaningless for a note page
  std::optional<int> scanned;  // the most demanding page, when this drawing had to find it
};

// Chooses and draws one page on the open copy, inside one renderer turn.
Drawn drawIn(const preparation::PackRenderer::Pages& pages, const DrawRequest& request);

// The most demanding text page: the first of the greatest weight, 0 without pages.
int hardestPage(const preparation::PackRenderer::Pages& pages, int layout);

// The person's sentence for a copy the renderer can't open.
QString openFailureMessage(const preparation::PackRenderer::OpenError& error);

// Where the preview gets its prepared copies: the library's pack provider, or a test's.
class PackSource {
 public:
  virtual ~PackSource() = default;
  // Throws CompilerError, Cancelled or the catalog's errors.
  virtual QCoro::Task<LoadedPack> pack(QString book, library::PrepareOptions options) = 0;
  // Forgets a copy the renderer couldn't open; it is prepared again when next asked for.
  virtual void discard(QString sha256) = 0;
};

// The environment's pack provider, called on its own thread.
std::shared_ptr<PackSource> providerSource(std::shared_ptr<shell::AppEnvironment> environment);

// The state behind the Reading Appearance window: one book for one reader or reader model,
// the appearance that applies now and a draft, and one drawn page of each. Lives on the main
// thread; every operation may overlap others, and the newest refresh wins.
class AppearancePreview : public QObject {
  Q_OBJECT

 public:
  explicit AppearancePreview(QObject* parent = nullptr);

  // Tests supply their own copies; without one the library's provider serves.
  void setPackSource(std::shared_ptr<PackSource> source) { source_ = std::move(source); }

  // Whom the target composes for, with the reader's name and book count.
  library::ReaderProfile profile(const shell::AppModel& model) const;
  // The settings that apply now to the book on the target.
  library::AppearanceSettings appliedSettings(const shell::AppModel& model) const;

  // Where a book opens without a place: an unread one at its start (its most demanding page
  // may be the colophon at its end), any other at its most demanding page.
  static Jump openingJump(const shell::AppModel& model, const QString& bookID);
  // Shows the book for the target, at `place` or without one at its `openingJump`.
  QCoro::Task<> load(QString bookID, Target target, std::optional<std::uint64_t> place, shell::AppModel& model,
                     CancelToken token = {});
  // Draws the draft page again (at the jump, or at the kept place), and the applied page when
  // asked and the two differ.
  QCoro::Task<> render(shell::AppModel& model, std::optional<Jump> jump, bool withApplied, CancelToken token = {});
  // Shows the draft page `by` pages on, when there is one.
  QCoro::Task<> turn(int by, shell::AppModel& model, CancelToken token = {});

  const QHash<QString, int>& hardest() const { return hardest_; }

 signals:
  void hardestChanged();

 private:
  QCoro::Task<LoadedPack> loadPack(QString book, library::PrepareOptions options, std::shared_ptr<PackSource> source,
                                   CancelToken token);
  QCoro::Task<Drawn> drawPage(LoadedPack pack, std::int64_t size, std::optional<Jump> jump);
  QCoro::Task<> show(int page, shell::AppModel& model, CancelToken token);
  std::shared_ptr<PackSource> sourceFor(const shell::AppModel& model) const;
  library::PrepareOptions optionsFor(const shell::AppModel& model, const library::AppearanceSettings& settings) const;
  void keep(const Drawn& drawn, bool draft, const QString& key);
  void report(const std::exception_ptr& failure);
  void finishLoading(int generation);

  std::shared_ptr<PackSource> source_;
  QHash<QString, int> hardest_;

  // clang-format off
  VESK_MODEL_PROPERTY(QString, bookID, setBookID);
  VESK_MODEL_PROPERTY(Target, target, setTarget) = Target{Target::Kind::model, QStringLiteral("x3")};
  VESK_MODEL_PROPERTY(library::AppearanceSettings, applied, setApplied) = {3, library::PrepareOptions::Margins::medium, library::PrepareOptions::Footer::page};
  VESK_MODEL_PROPERTY(library::AppearanceSettings, draft, setDraft) = {3, library::PrepareOptions::Margins::medium, library::PrepareOptions::Footer::page};
  VESK_MODEL_PROPERTY(Rendered, draftPage, setDraftPage);
  VESK_MODEL_PROPERTY(Rendered, appliedPage, setAppliedPage);
  VESK_MODEL_PROPERTY(bool, loading, setLoading) = false;
  VESK_MODEL_PROPERTY(std::optional<QString>, problem, setProblem);
  VESK_MODEL_PROPERTY(std::uint64_t, anchor, setAnchor) = 0;
  VESK_MODEL_PROPERTY(bool, notes, setNotes) = false;
  VESK_MODEL_PROPERTY(int, generation, setGeneration) = 0;
  // clang-format on
};

}  // namespace vesk::appearance
