/*
 * Stores one choice of appearance settings as a row keyed by scope and subject, and returns the
 * sentence that tells the person what happened. The requested scope is first narrowed to what the
 * target allows, then turned into the row's key. The row is saved with a journal entry, a sync is
 * requested, and an undo command is pushed that holds copies of the old and new rows. A failed
 * save ends the work before the sync and the undo command.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/appearance_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/device_profile.h"
#include "vesk/shell/model_undo.h"

#include <QPointer>

namespace vesk::shell {

using namespace std::chrono_literals;
using Scope = AppearanceRecord::Scope;

namespace {

// Gives the undo's hand-written DELETE the scope as text. The enum value is used directly as an
// index, so the texts must stay in the enum's order.
QString scopeText(Scope scope) {
  const std::string_view text = EnumTexts<Scope>::texts[static_cast<std::size_t>(scope)];
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString AppModel::applyAppearance(const library::AppearanceSettings& settings, const QString& bookId,
                                  const AppearanceTarget& target, library::ApplyScope scope, QUndoStack* undo,
                                  bool* written) {
  const bool forReader = target.kind == AppearanceTarget::Kind::reader;
  const auto known = forReader ? reader(target.id) : std::nullopt;
  // Only the future scope uses this as its subject; the book and reader scopes replace it below.
  const QString profileId = forReader ? (known ? known->profileID : QStringLiteral("x3")) : target.id;
  const std::optional<QString> readerName = known ? std::optional(known->name) : std::nullopt;
  const auto shown = book(bookId);
  const QString title = shown ? shown->title : QStringLiteral("this book");

  // A reader scope needs its reader: for a reader model, or a reader forgotten meanwhile, it
  // falls back to this book, never to the model's default.
  if (scope == library::ApplyScope::reader && !known) scope = library::ApplyScope::book;
  Scope rowScope = Scope::profile;
  QString subject = profileId;
  if (scope == library::ApplyScope::book) {
    rowScope = known ? Scope::bookReader : Scope::book;
    // For book "b1" and known reader "r7" the key is bookReader with "b1/r7"; without a known
    // reader it is book with "b1".
    subject = known ? bookId + u'/' + target.id : bookId;
  } else if (scope == library::ApplyScope::reader) {
    rowScope = Scope::reader;
    subject = target.id;
  }

  // One time serves both the row and the undo's DELETE, which finds the row by it; a second call
  // to now() could differ and the DELETE would match nothing.
  const QDateTime at = now();
  std::optional<AppearanceRecord> previous;
  // Copied before the save replaces it. Finding none tells the undo to delete the new row instead
  // of restoring an old one.
  for (const auto& r : snapshot_->appearance)
    if (r.scope == rowScope && r.subject == subject) {
      previous = r;
      break;
    }
  const auto stored = settings.storedValues();
  AppearanceRecord row;
  row.scope = rowScope;
  row.subject = subject;
  row.size = stored.size;
  row.margins = library::PrepareOptions::rawText(stored.margins);
  row.footer = library::PrepareOptions::rawText(stored.footer);
  row.updatedAt = at;
  const bool saved = save([&](DatabaseConnection& c) {
                         c.insert(row, OnConflict::replace);
                         journal(c, QStringLiteral("appearance"), QStringLiteral("Appearance for ") + subject);
                         return true;
                       }).has_value();
  // Both outcomes return a sentence, so this flag is how a caller tells them apart; it may be
  // null.
  if (written) *written = saved;
  if (!saved) return QStringLiteral("That change couldn’t be saved.");
  if (hub_) hub_->syncSoon(connectedReaderIDs(), 5s, true);

  // The commands can outlive the model, so they hold a guarded pointer and return false once it is
  // gone.
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, tr("Apply Appearance"),
      [self, previous, rowScope, subject, at] {
        if (!self) return false;
        self->save([&](DatabaseConnection& c) {
          if (previous)
            c.insert(*previous, OnConflict::replace);
          else
            c.execute("DELETE FROM appearance WHERE scope = ? AND subject = ? AND updated_at = ?",
                      scopeText(rowScope), subject, at);
        });
        return true;
      },
      [self, row, subject] {
        if (!self) return false;
        const bool again = self
                               ->save([&](DatabaseConnection& c) {
                                 // Redo writes the same row with its first updatedAt, so a
                                 // following undo can still match it by time.
                                 c.insert(row, OnConflict::replace);
                                 self->journal(c, QStringLiteral("appearance"), QStringLiteral("Appearance for ") + subject);
                               })
                               .has_value();
        if (again && self->hub_) self->hub_->syncSoon(self->connectedReaderIDs(), 5s, true);
        return again;
      });

  // The scope was narrowed above, so the sentence describes the row that was stored, not the scope
  // asked for.
  switch (scope) {
    case library::ApplyScope::future: {
      const auto* profile = library::DeviceProfile::profile(profileId);
      return QStringLiteral("Saved as the default for new books on every ") +
             (profile ? profile->name : QStringLiteral("reader")) +
             QStringLiteral(". Books without their own appearance get new copies; they go on at their next sync.");
    }
    case library::ApplyScope::reader:
      return QStringLiteral("Applied to every book on ") + readerName.value_or(QStringLiteral("this reader")) +
             QStringLiteral(". New copies are being prepared; they go on at its next sync.");
    case library::ApplyScope::book:
      if (readerName)
        return QStringLiteral("Applied to ") + title + QStringLiteral(" on ") + *readerName +
               QStringLiteral(". A new copy is being prepared; it goes on at its next sync.");
      return QStringLiteral("Applied to ") + title + u'.';
  }
  return {};
}

}  // namespace vesk::shell
