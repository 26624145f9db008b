/*
 * Draws preview pages of a prepared book copy and publishes them as model properties. A load sets
 * the book, target, settings and kept place, then runs a refresh, which fetches and opens a copy,
 * draws a page from it and keeps the result. Refreshes may overlap, so each takes a generation
 * number and compares it after its waits before it writes any page. Turning takes no number; it
 * records the generation, draft and notes mode at its start and drops its page if one of them has
 * changed. The page choice itself works on a plain request inside the renderer's turn and hands
 * its findings back as values.
 */
#include "vesk/appearance/appearance_preview.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/partial_appearance.h"
#include "vesk/preparation/compiler.h"
#include "vesk/shell/actor_call.h"

#include <QPointer>

#include <algorithm>

namespace vesk::appearance {

using library::AppearanceSettings;
using library::DeviceProfile;
using preparation::CompilerError;
using preparation::CompilerProblem;
using preparation::PackRenderer;

namespace {

constexpr std::array<Jump, 5> jumps{Jump::hardest, Jump::opening, Jump::note, Jump::contents, Jump::last};
// Indexed by the enum's value, so the order must follow Jump: contents is 3 and reads entry 3. A
// new jump needs an entry in both arrays.
constexpr std::array<const char*, 5> jumpTexts{"hardest", "opening", "note", "contents", "last"};

// An unknown or empty id falls back to x3. That lookup is dereferenced unchecked, so a profile
// named x3 must exist.
const DeviceProfile& profileOrX3(const QString& id) {
  const DeviceProfile* found = DeviceProfile::profile(id);
  return found ? *found : *DeviceProfile::profile(QStringLiteral("x3"));
}

// The size in the settings is a step; layoutIndex looks up the stored size, so convert here before
// asking for a layout.
std::int64_t pointsOf(const AppearanceSettings& settings) { return settings.storedValues().size; }

// The weights depend on the copy's content and its layout, so both form the key. Lower case lets
// one hash spelled either way share an entry: "AB12" with layout 2 gives "ab12:2".
QString hardestKey(const LoadedPack& pack, int layout) {
  return pack.sha256.toLower() + u':' + QString::number(layout);
}

// Anchors are hexadecimal text, so "1f" is position 31. An empty contents list or an unreadable
// first anchor gives no position, and the contents jump then opens page 0.
std::optional<std::uint64_t> firstContentsPosition(const LoadedPack& pack) {
  if (pack.report.contents.empty()) return std::nullopt;
  bool ok = false;
  const std::uint64_t position = pack.report.contents.front().anchor.toULongLong(&ok, 16);
  return ok ? std::optional(position) : std::nullopt;
}

class ProviderSource final : public PackSource {
 public:
  explicit ProviderSource(std::shared_ptr<shell::AppEnvironment> environment) : environment_(std::move(environment)) {}

  QCoro::Task<LoadedPack> pack(QString book, library::PrepareOptions options) override {
    auto environment = environment_;  // kept alive while the provider works
    preparation::PackProvider& provider = environment->packs();
    // The provider is captured by reference and stays valid through the wait because the
    // coroutine's own environment pointer holds its owner, even if this source is destroyed
    // meanwhile.
    auto asking = shell::callActor(provider, [&provider, book, options] { return provider.pack(book, options); });
    LoadedPack copy = co_await std::move(asking);
    co_return copy;
  }

  void discard(QString sha256) override {
    preparation::PackProvider& provider = environment_->packs();
    // Waits for the discard to finish, so that the pack call loadPack makes next cannot overtake
    // it.
    shell::callActorBlocking(provider, [&provider, sha256] { provider.discard(sha256); });
  }

 private:
  std::shared_ptr<shell::AppEnvironment> environment_;
};

}  // namespace

const std::array<Jump, 5>& allJumps() { return jumps; }

QString rawText(Jump jump) { return QString::fromLatin1(jumpTexts[static_cast<std::size_t>(jump)]); }

// The match is exact and case-sensitive: "last" is found, while "Last" and an empty text give
// none.
std::optional<Jump> jumpFromRawText(QStringView text) {
  for (Jump jump : jumps)
    if (text == rawText(jump)) return jump;
  return std::nullopt;
}

// Asks the renderer for the weight of every text page, which is why the result is remembered per
// copy and layout.
int hardestPage(const PackRenderer::Pages& pages, int layout) {
  const auto count = pages.pageCount(layout, false);
  int best = 0;
  // Starting below zero lets a first page of weight 0 count. The strict comparison keeps the
  // earlier page on a tie: weights 4, 9, 9 give page 1.
  std::int32_t bestWeight = -1;
  for (int page = 0; page < count; ++page) {
    const std::int32_t weight = pages.pageWeight(layout, page);
    if (weight > bestWeight) {
      best = page;
      bestWeight = weight;
    }
  }
  return best;
}

Drawn drawIn(const PackRenderer::Pages& pages, const DrawRequest& request) {
  const int layout = request.layout;
  const int textPages = static_cast<int>(pages.pageCount(layout, false));
  const int notePages = static_cast<int>(pages.pageCount(layout, true));
  Drawn drawn;
  // A note jump in a copy without note pages is not notes mode; it falls through to text page 0
  // below.
  drawn.notes = request.jump == Jump::note && notePages > 0;
  if (drawn.notes) {
    drawn.page = {pages.render(layout, 0, true, false), pages.pageText(layout, 0), 0, notePages, true};
    return drawn;
  }
  int page = 0;
  if (!request.jump) {
    // Anchor 0 stands for no kept place and means the first page, without a lookup.
    if (request.anchor != 0) page = static_cast<int>(pages.page(layout, request.anchor));
  } else {
    switch (*request.jump) {
      case Jump::hardest:
        // A remembered page skips the scan and leaves scanned empty, so keep() has nothing to
        // store.
        if (request.knownHardest) {
          page = *request.knownHardest;
        } else {
          page = textPages > 0 ? hardestPage(pages, layout) : 0;
          drawn.scanned = page;
        }
        break;
      case Jump::opening:
        // Opens the second page, index 1, when there is one; a copy with a single page gives 0.
        page = textPages >= 2 ? 1 : 0;
        break;
      case Jump::note:
        page = 0;
        break;
      case Jump::contents:
        page = request.contents ? static_cast<int>(pages.page(layout, *request.contents)) : 0;
        break;
      case Jump::last:
        // Without text pages the subtraction gives -1, which max lifts to 0.
        page = std::max(textPages - 1, 0);
        break;
    }
  }
  // The start of the page drawn, not the place asked for. With a page covering 850 to 1100, anchor
  // 900 comes back as 850.
  drawn.start = pages.pagePosition(layout, page);
  drawn.page = {pages.render(layout, page, false, true), pages.pageText(layout, page), page, textPages, false};
  return drawn;
}

QString openFailureMessage(const PackRenderer::OpenError& error) {
  using Kind = PackRenderer::OpenError::Kind;
  switch (error.kind()) {
    case Kind::version:
      return QStringLiteral("This copy was made by a different version of vesk.");
    case Kind::fontSet:
      return QStringLiteral("This copy was made for different type. Preparing it again fixes this.");
    case Kind::damaged:
      return QStringLiteral("This prepared copy is damaged; vesk will prepare it again.");
    case Kind::missing:
    case Kind::notAPack:
    case Kind::geometry:
    case Kind::unknown:
      break;
  }
  return QStringLiteral("The prepared copy couldn’t be opened.");
}

std::shared_ptr<PackSource> providerSource(std::shared_ptr<shell::AppEnvironment> environment) {
  return std::make_shared<ProviderSource>(std::move(environment));
}

AppearancePreview::AppearancePreview(QObject* parent) : QObject(parent) {}

// A reader that is no longer in the model gives the x3 device and no name. A book counts once
// however many presences it has on the reader, and not at all if they are all marked for removal.
library::ReaderProfile AppearancePreview::profile(const shell::AppModel& model) const {
  if (target_.kind == Target::Kind::model) return {profileOrX3(target_.id), std::nullopt, 0};
  const auto reader = model.reader(target_.id);
  std::int64_t count = 0;
  for (const auto& book : model.books())
    if (std::any_of(book.presences.begin(), book.presences.end(), [&](const library::ReaderPresence& p) {
          return p.readerID == target_.id && p.status != library::CopyStatus::remove;
        }))
      ++count;
  return {profileOrX3(reader ? reader->profileID : QString()), reader ? std::optional(reader->name) : std::nullopt,
          count};
}

// The record stays null for a model target and for a reader not found, so the resolution then has
// only the book and the device to go on. The result passes through PrepareOptions to become
// settings of the same form as the draft.
AppearanceSettings AppearancePreview::appliedSettings(const shell::AppModel& model) const {
  const DeviceProfile device = profile(model).device;
  const ReaderRecord* record = nullptr;
  if (target_.kind == Target::Kind::reader)
    for (const auto& r : model.snapshot().readers)
      if (r.id == target_.id) {
        record = &r;
        break;
      }
  const auto resolved = model.snapshot().resolvedAppearance(bookID_, record, device);
  return AppearanceSettings::fromOptions(library::PrepareOptions::forProfile(device, resolved), device);
}

// The device is looked up from the current target on each call, so render takes its options before
// its first wait.
library::PrepareOptions AppearancePreview::optionsFor(const shell::AppModel& model,
                                                      const AppearanceSettings& settings) const {
  const auto stored = settings.storedValues();
  return library::PrepareOptions::forProfile(profile(model).device, {stored.size, stored.margins, stored.footer});
}

std::shared_ptr<PackSource> AppearancePreview::sourceFor(const shell::AppModel& model) const {
  return source_ ? source_ : providerSource(model.environment());
}

// A book the model doesn't know is treated like one already begun and opens at its hardest page.
Jump AppearancePreview::openingJump(const shell::AppModel& model, const QString& bookID) {
  const auto book = model.book(bookID);
  return book && book->status == library::ReadingStatus::unread ? Jump::opening : Jump::hardest;
}

QCoro::Task<> AppearancePreview::load(QString bookID, Target target, std::optional<std::uint64_t> place,
                                      shell::AppModel& model, CancelToken token) {
  setBookID(std::move(bookID));
  setTarget(std::move(target));
  // Reads bookID_ and target_, so both must be set first. The draft must be in place before
  // render, which copies it.
  const AppearanceSettings applied = appliedSettings(model);
  setApplied(applied);
  setDraft(applied);
  setAnchor(place.value_or(0));
  setNotes(false);
  // The parameter was moved from, so bookID_ is read instead. A given place means no jump, and the
  // drawing goes by the anchor. Draft and applied are equal here, so no applied page is asked for.
  auto refreshing = render(model, place ? std::nullopt : std::optional(openingJump(model, bookID_)), false, token);
  co_await std::move(refreshing);
}

// Uses only its parameters and the shared renderer, no members, so it can finish after the preview
// is gone. The token is checked after each fetch.
QCoro::Task<LoadedPack> AppearancePreview::loadPack(QString book, library::PrepareOptions options,
                                                    std::shared_ptr<PackSource> source, CancelToken token) {
  auto asking = source->pack(book, options);
  LoadedPack copy = co_await std::move(asking);
  token.check();
  // A co_await cannot stand inside a catch block, so the flag carries the failure out to where the
  // second fetch can wait.
  bool opened = true;
  try {
    auto opening = PackRenderer::shared().open(copy.data, copy.sha256);
    co_await std::move(opening);
  } catch (const PackRenderer::OpenError&) {
    opened = false;
  }
  if (opened) co_return copy;
  // A copy that won't open is made again once; only a second failure is the person's news.
  source->discard(copy.sha256);
  auto again = source->pack(book, options);
  copy = co_await std::move(again);
  token.check();
  std::optional<QString> failure;
  try {
    auto opening = PackRenderer::shared().open(copy.data, copy.sha256);
    co_await std::move(opening);
  } catch (const PackRenderer::OpenError& e) {
    failure = openFailureMessage(e);
  }
  // Thrown as a CompilerError because report() shows that type's message as it stands, without a
  // prefix.
  if (failure) throw CompilerError(CompilerError::Kind::failed, CompilerProblem{QStringLiteral("render"), *failure});
  co_return copy;
}

// QCoro tasks start at once, so the anchor and the remembered page are read during the call,
// before the first wait. After that no member is touched, and the preview may be destroyed while
// the renderer works.
QCoro::Task<Drawn> AppearancePreview::drawPage(LoadedPack pack, std::int64_t size, std::optional<Jump> jump) {
  DrawRequest request;
  // Falls back to layout 1 when the copy has none for this size. render() repeats this choice for
  // its key, so the two must stay alike.
  request.layout = pack.layoutIndex(size).value_or(1);
  request.jump = jump;
  request.anchor = anchor_;
  const auto known = hardest_.constFind(hardestKey(pack, request.layout));
  if (known != hardest_.constEnd()) request.knownHardest = *known;
  request.contents = firstContentsPosition(pack);
  std::optional<QString> failure;
  Drawn drawn;
  try {
    auto drawing = PackRenderer::shared().withPack(
        pack.data, pack.sha256, [request](const PackRenderer::Pages& pages) { return drawIn(pages, request); });
    drawn = co_await std::move(drawing);
  } catch (const PackRenderer::OpenError& e) {
    failure = openFailureMessage(e);
  }
  if (failure) throw CompilerError(CompilerError::Kind::failed, CompilerProblem{QStringLiteral("render"), *failure});
  co_return drawn;
}

// Callers must first check that the drawing still counts. The hardest page is stored and announced
// once per key; the applied page passes an empty key, since a drawing without a jump never scans.
void AppearancePreview::keep(const Drawn& drawn, bool draft, const QString& key) {
  if (drawn.scanned && !hardest_.contains(key)) {
    hardest_.insert(key, *drawn.scanned);
    emit hardestChanged();
  }
  setNotes(drawn.notes);
  if (!draft) {
    setAppliedPage(drawn.page);
    return;
  }
  // A note page has no place in the text, so the anchor stays and a later drawing without a jump
  // returns to the passage left.
  if (!drawn.notes) setAnchor(drawn.start);
  setDraftPage(drawn.page);
}

// Rethrows to sort the failure by type. Handlers are tried in order, so the specific ones must
// stand before std::exception. Cancellation leaves the problem as it was.
void AppearancePreview::report(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const preparation::Cancelled&) {
  } catch (const CompilerError& e) {
    setProblem(e.problem().message);
  } catch (const std::exception& e) {
    setProblem(QStringLiteral("The pages couldn’t be drawn: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    setProblem(QStringLiteral("The pages couldn’t be drawn: ") + QStringLiteral("an unknown error."));
  }
}

void AppearancePreview::finishLoading(int generation) {
  if (generation_ == generation) setLoading(false);
}

QCoro::Task<> AppearancePreview::render(shell::AppModel& model, std::optional<Jump> jump, bool withApplied,
                                        CancelToken token) {
  // Returns before taking a generation, so loading is not switched on with nothing to end it.
  if (!model.environment() || bookID_.isEmpty()) co_return;
  // The preview may be destroyed during a wait; this pointer then turns null and must be tested
  // before any member is read.
  QPointer<AppearancePreview> self(this);
  // Taken before any wait. If this refresh is 5 and another starts, generation_ becomes 6 and
  // everything 5 still brings is dropped.
  const int mine = generation_ + 1;
  setGeneration(mine);
  setLoading(true);
  const QString book = bookID_;
  // Copied because the properties may change during the waits; options, layout and key must all
  // come from the same settings.
  const AppearanceSettings draft = draft_;
  const AppearanceSettings applied = applied_;
  const auto source = sourceFor(model);
  const library::PrepareOptions draftOptions = optionsFor(model, draft);
  const library::PrepareOptions appliedOptions = optionsFor(model, applied);
  std::exception_ptr failure;
  try {
    auto getting = loadPack(book, draftOptions, source, token);
    const LoadedPack copy = co_await std::move(getting);
    if (self && generation_ == mine) {
      // Cleared only when a copy has opened, so an earlier message stays up during the fetch.
      setProblem(std::nullopt);
      const int layout = copy.layoutIndex(pointsOf(draft)).value_or(1);
      auto drawing = drawPage(copy, pointsOf(draft), jump);
      const Drawn drawn = co_await std::move(drawing);
      token.check();
      if (self && generation_ == mine) {
        keep(drawn, true, hardestKey(copy, layout));
        if (withApplied && draft != applied) {
          auto gettingApplied = loadPack(book, appliedOptions, source, token);
          const LoadedPack appliedCopy = co_await std::move(gettingApplied);
          if (self && generation_ == mine) {
            // Without a jump this uses the anchor keep() has just set from a draft text page, so
            // both pages show the same passage.
            auto drawingApplied = drawPage(appliedCopy, pointsOf(applied), std::nullopt);
            const Drawn appliedDrawn = co_await std::move(drawingApplied);
            token.check();
            if (self && generation_ == mine) keep(appliedDrawn, false, {});
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A refresh a newer one overtook has nothing left to say, its failure included.
  if (failure && generation_ == mine) report(failure);
  // Reached after success, failure and cancellation alike; an overtaken refresh changes nothing
  // here.
  finishLoading(mine);
}

QCoro::Task<> AppearancePreview::turn(int by, shell::AppModel& model, CancelToken token) {
  if (!model.environment()) co_return;
  // Steps are not clamped: from page 3 of 10, +1 gives 4, while -100 gives -97 and is ignored.
  // Before the first drawing the count is 0, so no turn gets through.
  const int index = draftPage_.page + by;
  if (index < 0 || index >= draftPage_.pageCount) co_return;
  auto showing = show(index, model, token);
  co_await std::move(showing);
}

QCoro::Task<> AppearancePreview::show(int page, shell::AppModel& model, CancelToken token) {
  if (!model.environment()) co_return;
  QPointer<AppearancePreview> self(this);
  // Remembered to compare after the waits. The draft and notes mode are compared too, because
  // changing them does not raise the generation by itself.
  const int generation = generation_;
  const AppearanceSettings draft = draft_;
  const bool notes = notes_;
  const auto source = sourceFor(model);
  const library::PrepareOptions options = optionsFor(model, draft);
  std::optional<Drawn> drawn;
  try {
    auto getting = loadPack(bookID_, options, source, token);
    const LoadedPack copy = co_await std::move(getting);
    const int layout = copy.layoutIndex(pointsOf(draft)).value_or(1);
    auto drawing = PackRenderer::shared().withPack(
        copy.data, copy.sha256, [layout, page, notes](const PackRenderer::Pages& pages) {
          Drawn d;
          d.notes = notes;
          if (notes) {
            d.page = {pages.render(layout, page, true, false), pages.pageText(layout, 0), page,
                      static_cast<int>(pages.pageCount(layout, true)), true};
          } else {
            d.start = pages.pagePosition(layout, page);
            d.page = {pages.render(layout, page, false, true), pages.pageText(layout, page), page,
                      static_cast<int>(pages.pageCount(layout, false)), false};
          }
          return d;
        });
    drawn = co_await std::move(drawing);
    // Inside the try, so a cancelled turn ends as quietly as a failed one.
    token.check();
  } catch (...) {
    // Turning fails quietly: the page shown stays.
    drawn.reset();
  }
  // A turn overtaken by a refresh or a draft change keeps nothing.
  if (!self || !drawn || generation_ != generation || draft_ != draft || notes_ != notes) co_return;
  if (!notes) setAnchor(drawn->start);
  setDraftPage(drawn->page);
}

}  // namespace vesk::appearance
