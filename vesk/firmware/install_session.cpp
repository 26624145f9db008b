/*
 * Drives the steps that put vesk on a reader or put an earlier backup back. lookForReader() has
 * the hub let go of the ports, then finds and identifies a unit; backUp() and checkSavedFile()
 * save its flash and compare the copy; write() applies its conditions, writes the regions and goes
 * on to the first start, after which the hub takes over again. The long steps are coroutines that
 * share link_ and loader_, and each carries a token that cancelTask() marks, so after a wait they
 * look at it before touching session state. While no library is open or the model is a prototype,
 * the same steps are simulated without a port.
 */
#include "vesk/firmware/install_session.h"

#include "vesk/core/held_task.h"
#include "vesk/firmware/file_bytes.h"

#include "base/sha256.h"
#include "vesk/database/database_error.h"
#include "vesk/firmware/data_folder.h"
#include "vesk/firmware/md5.h"
#include "vesk/links/reader_port.h"

#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

namespace vesk::firmware {

namespace {

using namespace std::chrono_literals;
using library::AllowedUnit;
using library::DeviceProfile;

// Converts to the clock's own unit, so results can be compared with differences of monotonic().
Clock::Duration ms(std::int64_t n) { return std::chrono::duration_cast<Clock::Duration>(std::chrono::milliseconds(n)); }

// joined() looks for exactly this sentence, so messages that end with it should use the same
// words.
const QString nothingWritten = QStringLiteral("Nothing was written.");
// Both endings begin with a period because joined() removes the one closing the inner sentence.
const QString backupSafe =
    QStringLiteral(". If the reader doesn’t start, start it in setup mode again: your backup is safe, and Recovery puts it back.");
const QString writeAgain = QStringLiteral(". If the reader doesn’t start, start it in setup mode again and write vesk once more.");

// The user's sentence for whatever a step threw.
QString errorText(const std::exception_ptr& error) {
  // Rethrows to choose by type. The std::exception branch has to stay last among the typed ones,
  // as an earlier place would catch its subclasses. FlashBackup::Problem has no branch of its own
  // and is worded there by its what().
  try {
    std::rethrow_exception(error);
  } catch (const EspLoader::Failure& failure) {
    return QString::fromStdString(failure.message);
  } catch (const links::LinkLost& lost) {
    return QString::fromStdString(lost.why);
  } catch (const FirmwareBundle::Problem& problem) {
    switch (problem.kind) {
      case FirmwareBundle::Problem::Kind::damaged:
        return "The carried firmware file " + QString::fromStdString(problem.file) + " is damaged.";
      case FirmwareBundle::Problem::Kind::unsignedImage:
        return "The carried firmware file " + QString::fromStdString(problem.file) + " isn’t signed for this copy of vesk.";
      case FirmwareBundle::Problem::Kind::missing: return QStringLiteral("A carried firmware file is missing.");
    }
  } catch (const library::ObjectStore::Problem& problem) {
    return problem.kind == library::ObjectStore::Problem::Kind::fileError
               ? QStringLiteral("The library couldn’t store the file (") + QString::fromLocal8Bit(std::strerror(problem.errnoValue)) + ")."
               : QStringLiteral("The library couldn’t store the file.");
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  }
  // Reached by thrown objects that don't derive from std::exception.
  return QStringLiteral("An unknown error.");
}

// The size code of an ESP32 image header (high four bits of byte 3) for a flash size in MB.
std::optional<int> sizeCode(std::int64_t flashMB) {
  // The code is the power of two: 8 MB is 2 to the 3rd, so 3. For other sizes there is none, and
  // installRegions() then refuses to write.
  switch (flashMB) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return std::nullopt;
  }
}

// Returns a pointer into the list from all(), or null for an unknown chip; callers bring their own
// fallback.
const DeviceProfile* firstProfileWithChip(const QString& chip) {
  for (const DeviceProfile& profile : DeviceProfile::all())
    if (profile.chip == chip) return &profile;
  return nullptr;
}

}  // namespace

// The steps are numbered 0 to 5. The range is tested before the cast, so a stray number can't
// become a Step that no switch knows.
std::optional<InstallSession::Step> InstallSession::stepFrom(int raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<Step>(raw);
}

InstallSession::InstallSession(QObject* parent) : InstallSession(Options{}, parent) {}

// Fills in each option the caller left empty. The default loader factory captures this session and
// looks up the clock when it is called.
InstallSession::InstallSession(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (!options_.clock) options_.clock = &Clock::system();
  if (!options_.openPort)
    options_.openPort = [](const std::string& path) { return links::SerialLink::open(path, false); };
  if (!options_.makeLoader) {
    options_.makeLoader = [this](links::SerialLink& link) {
      return std::make_unique<EspLoader>(link, dataFolder(), *options_.clock);
    };
  }
  if (options_.firmwareFolder.empty()) options_.firmwareFolder = dataFolder() / "Firmware";
  if (!options_.publicKey) options_.publicKey = FirmwareBundle::builtInKey();
  if (!options_.downloads) {
    options_.downloads = [] {
      return std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString());
    };
  }
}

// Marks the token, which a suspended task still shares. run() holds a QPointer and so leaves the
// counters alone once the session is gone.
InstallSession::~InstallSession() { cancelTask(); }

// Fits a step's own sentence between prefix and ending without doubling words. "The firmware
// doesn’t fit this reader’s flash. Nothing was written." with the ending ". Nothing was written."
// loses its last sentence and its period, then gets both back from the ending, so the user reads
// them once.
QString InstallSession::joined(const QString& prefix, const QString& inner, const QString& ending) {
  QString text = inner.trimmed();
  // The length test keeps a text that consists of that sentence alone from being cut down to
  // nothing.
  if (ending.contains(QStringLiteral("Nothing was written")) && text.endsWith(nothingWritten) &&
      text.size() > nothingWritten.size()) {
    text.chop(nothingWritten.size());
    text = text.trimmed();
  }
  if (text.endsWith('.')) text.chop(1);
  return prefix + text + ending;
}

// --- computed properties ---

std::optional<library::DeviceProfile> InstallSession::profile() const {
  // An allowed verdict outranks the model the user picked, since it comes from the connected
  // reader.
  if (verdict_)
    if (const auto* ok = std::get_if<Allowlist::Ok>(&*verdict_)) return ok->profile;
  if (const DeviceProfile* chosen = DeviceProfile::profile(chosenModel_)) return *chosen;
  return std::nullopt;
}

// The model to give advice for. In a restore with no reader identified yet, the backup has to
// supply it: first its guess as a unit's hint, then as a profile id, then its chip. In all other
// cases this is profile(). search() uses it to name the setup key.
std::optional<library::DeviceProfile> InstallSession::targetProfile() const {
  if (mode_ == Mode::restore && !verdict_ && restoreFrom_) {
    const QString& guess = restoreFrom_->modelGuess;
    for (const AllowedUnit& unit : AllowedUnit::all()) {
      if (std::find(unit.modelHints.begin(), unit.modelHints.end(), guess) != unit.modelHints.end()) {
        if (const DeviceProfile* p = DeviceProfile::profile(unit.profile)) return *p;
        // A unit that knows the hint settles the matter: without its profile there is no falling
        // back to the chip, which could name another model's key.
        return std::nullopt;
      }
    }
    if (const DeviceProfile* p = DeviceProfile::profile(guess)) return *p;
    if (const DeviceProfile* p = firstProfileWithChip(restoreFrom_->chip)) return *p;
    return std::nullopt;
  }
  return profile();
}

// Loads from the folder on each call. A caller that needs an image and its regions should keep one
// bundle, as installRegions() does.
std::optional<FirmwareBundle> InstallSession::bundle() const {
  return FirmwareBundle::load(options_.firmwareFolder, options_.publicKey.value_or(Bytes{}));
}

std::optional<FirmwareBundle::Image> InstallSession::image() const {
  const auto p = profile();
  if (!p) return std::nullopt;
  const auto b = bundle();
  if (!b) return std::nullopt;
  // Returned as a copy, because the bundle it was found in ends with this function.
  if (const auto* i = b->image(*p)) return *i;
  return std::nullopt;
}

// None when the model is gone as well as when no library is open.
std::optional<InstallModel::Environment> InstallSession::environment() const {
  const std::shared_ptr<InstallModel> model = model_.lock();
  if (!model) return std::nullopt;
  return model->environment();
}

// The pointer isn't owned, and the model may go away during a wait. The coroutines therefore ask
// again after each wait instead of keeping it.
InstallHub* InstallSession::hub() const {
  const std::shared_ptr<InstallModel> model = model_.lock();
  return model ? model->hub() : nullptr;
}

// No environment counts as a prototype too, so without an open library the steps don't go near a
// port.
bool InstallSession::isPrototype() const {
  const auto env = environment();
  return !env || env->prototype;
}

// --- tasks ---

void InstallSession::start(Token token, std::function<QCoro::Task<void>(Token)> body) {
  // task_ is the newest token, while running_ also counts cancelled bodies that haven't finished
  // yet.
  task_ = token;
  ++running_;
  run(QPointer(this), std::move(token), std::move(body));
}

// Static, with the session as a QPointer: the session may be destroyed while the body is
// suspended, and the last lines have to notice.
QCoro::Task<void> InstallSession::run(QPointer<InstallSession> self, Token token,
                                      std::function<QCoro::Task<void>(Token)> body) {
  return heldTask([self = std::move(self), token = std::move(token), body = std::move(body)]() -> QCoro::Task<void> {
    try {
      auto task = body(token);
      co_await std::move(task);
    } catch (...) {
      // Every step words its own failures; what is left is a cancelled or closed session.
    }
    // Loaders and links put aside by retirePort() are freed when the last body has ended, since
    // any of them might still hold a raw loader pointer.
    if (self && --self->running_ == 0) self->retired_.clear();
  });
}

// Cancelling is a request: the body goes on until it next looks at its token. Clearing task_ tells
// a later look that no newer task has taken over.
void InstallSession::cancelTask() {
  if (!task_) return;
  task_->cancelled = true;
  task_.reset();
}

// Gives false if the token was cancelled before or during the wait. Cancelling doesn't shorten the
// sleep; the caller learns of it when the time is up.
QCoro::Task<bool> InstallSession::pause(Clock::Duration d, Token token) {
  if (token->cancelled) co_return false;
  auto sleeping = options_.clock->sleep(d);
  co_await std::move(sleeping);
  co_return !token->cancelled;
}

// Closes the port and empties link_ and loader_, but keeps the objects while a task is running, as
// that task may be suspended inside the loader. With nothing running they are freed at once.
void InstallSession::retirePort() {
  if (link_) link_->close();
  if (link_ || loader_) retired_.emplace_back(std::move(loader_), std::move(link_));
  if (running_ == 0) retired_.clear();
}

// Stands in for a real transfer: steps of 0.06 every 120 ms reach 1 at the 17th, after about two
// seconds. Callers set progress to 0 first, or the loop would end at once. A cancelled run doesn't
// call completion.
QCoro::Task<void> InstallSession::simulate(Token token, std::function<void()> completion) {
  return heldTask([this, token = std::move(token), completion = std::move(completion)]() -> QCoro::Task<void> {
    while (progress_ < 1) {
      // The awaited task is a named local: g++ 12 mishandles a co_await inside a condition.
      auto ticking = pause(ms(120), token);
      const bool ticked = co_await std::move(ticking);
      if (!ticked) co_return;
      setProgress(std::min(1.0, progress_ + 0.06));
    }
    completion();
  });
}

// --- looking for a reader ---

void InstallSession::lookForReader() {
  // The old task and port go first, so what is cleared below isn't filled again by a search that
  // was still under way.
  cancelTask();
  retirePort();
  setIdentity(std::nullopt);
  setVerdict(std::nullopt);
  setVerified(false);
  setProblem(std::nullopt);
  setStep(Step::setupMode);
  // The prototype skips the search and shows the first allowed unit as an x3. identity_ stays
  // empty in this case.
  if (isPrototype()) {
    setStep(Step::identify);
    setVerdict(Allowlist::Ok{AllowedUnit::all().front(), *DeviceProfile::profile(QStringLiteral("x3"))});
    return;
  }
  // The hub has to let go of its connections before search() tries to open the ports. It stays
  // paused until firstStartIn() or close() resumes it.
  if (InstallHub* lender = hub()) lender->pause();
  // Set before the start, because the search clears the flag at its end and might get there
  // quickly.
  setWaiting(true);
  start(std::make_shared<TaskToken>(), [this](Token token) { return search(token); });
}

// Goes round the ports until one answers a sync, for up to 120 seconds with 700 ms between rounds.
// A reader that doesn't answer is put into its bootloader from here, but only if it is the sole
// candidate. The port that answered moves into link_ and loader_, and identify() runs within the
// same task.
QCoro::Task<void> InstallSession::search(Token token) {
  Clock& clock = *options_.clock;
  // MACs already restarted in this search, so a reader that still doesn't answer isn't reset again
  // every round.
  std::set<std::string> restarted;
  // Looked at between rounds, so a round under way may run past it.
  const auto deadline = clock.monotonic() + std::chrono::duration_cast<Clock::Duration>(120s);
  bool found = false;
  while (!token->cancelled && !found && clock.monotonic() < deadline) {
    InstallHub* lender = hub();
    const std::vector<links::ReaderPort> ports = lender != nullptr ? lender->serialPorts() : std::vector<links::ReaderPort>{};
    std::optional<std::string> wanted;
    // A restore looks for the backup's own unit. If its text yields no MAC, any reader with one is
    // a candidate.
    if (mode_ == Mode::restore && restoreFrom_) wanted = links::ReaderPort::macAddress(restoreFrom_->mac.toStdString());
    std::vector<links::ReaderPort> candidates;
    // The candidates decide just about the forced restart. A sync is tried on other readers' ports
    // too, and identify() reports it if the wrong unit answers.
    for (const links::ReaderPort& port : ports) {
      const auto mac = links::ReaderPort::macAddress(port.serial);
      if (port.productID == links::ReaderPort::product && mac && (!wanted || *mac == *wanted)) candidates.push_back(port);
    }
    for (const links::ReaderPort& port : ports) {
      if (token->cancelled) break;
      // Only a reader's own ports are opened: a sync sent to some other serial device
      // could set it off.
      if (port.productID != links::ReaderPort::product) continue;
      std::unique_ptr<links::SerialLink> link;
      try {
        link = options_.openPort(port.path);
      } catch (const links::SerialLink::OpenError&) {
        // The port may be busy or already gone; the next round tries again.
        continue;
      }
      std::unique_ptr<EspLoader> loader = options_.makeLoader(*link);
      bool synced = false;
      // A failed sync is an ordinary answer here: the reader simply isn't in setup mode yet.
      try {
        co_await loader->sync();
        synced = true;
      } catch (...) {
      }
      const auto mac = links::ReaderPort::macAddress(port.serial);
      // insert() comes last on purpose: the MAC is marked as used only when all other conditions
      // hold and the restart really follows.
      if (!synced && !token->cancelled && candidates.size() == 1 && candidates.front() == port &&
          port.productID == links::ReaderPort::product && mac && restarted.insert(*mac).second) {
        try {
          co_await EspLoader::enterBootloader(*link, clock);
          co_await loader->sync();
          synced = true;
        } catch (...) {
        }
      }
      // A cancelled search must not put its port into the session, where a newer one may already
      // be at work. It falls through and closes its own link instead.
      if (synced && !token->cancelled) {
        link_ = std::move(link);
        loader_ = std::move(loader);
        found = true;
        break;
      }
      // Nothing of this loader is still running: it can go at once.
      loader.reset();
      // The loader was made on this link and therefore goes first.
      link->close();
    }
    if (!found && !token->cancelled) {
      // The result can be ignored, as the loop condition reads the token itself.
      auto resting = pause(ms(700), token);
      co_await std::move(resting);
    }
  }
  if (found) {
    auto identifying = identify();
    co_await std::move(identifying);
  } else if (!token->cancelled) {
    // Reached when the time ran out. The advice about holding a key is added just for a model that
    // has a setup key.
    QString text = QStringLiteral("No reader in setup mode yet. Wake it with Power, and plug in only this reader.");
    if (const auto target = targetProfile(); target && target->setupKey)
      text += " Or unplug it, hold " + *target->setupKey + ", and plug it in again while holding it.";
    setProblem(text);
  }
  // A newer search owns the flag once this one was replaced.
  if (task_ == token || !task_) setWaiting(false);
}

// Reads chip, flash size, MAC and settings partition from the unit, then decides whether the
// session may go on. An install asks the allowlist; a restore asks whether this is the unit the
// backup came from. On a failed read identity_ stays empty, which makes the later steps return
// early.
QCoro::Task<void> InstallSession::identify() {
  // The raw pointer outlasts retirePort(), which keeps the loader in retired_ while tasks run.
  EspLoader* loader = loader_.get();
  if (loader == nullptr) co_return;
  // A session closed or searching anew meanwhile keeps its fresh state.
  const Token mine = task_;
  // Uses its own copy of the token, because cancelTask() empties task_ and a new search replaces
  // it.
  const auto overtaken = [mine] { return mine && mine->cancelled; };
  QString chip;
  std::int64_t flashMB = 0;
  QString mac;
  std::vector<QString> hints;
  const DeviceProfile* chipProfile = nullptr;
  try {
    const EspLoader::Chip detected = co_await loader->detectChip();
    chip = QString::fromStdString(EspLoader::chipName(detected));
    co_await loader->loadStub();
    const std::uint64_t flashBytes = co_await loader->flashSize();
    flashMB = static_cast<std::int64_t>(flashBytes >> 20);
    const std::string macText = co_await loader->readMAC();
    mac = QString::fromStdString(macText);
    chipProfile = firstProfileWithChip(chip);
    // The chip decides where the settings partition is. An unknown chip is read at 0x9000 for
    // 0x5000 bytes, which is 20 KiB.
    const std::uint64_t offset = chipProfile ? static_cast<std::uint64_t>(chipProfile->partitions.nvs) : 0x9000;
    const std::uint64_t size = chipProfile ? static_cast<std::uint64_t>(chipProfile->partitions.nvsSize) : 0x5000;
    auto readingFlash = loader->readFlash(offset, size);
    const Bytes nvs = co_await std::move(readingFlash);
    hints = Allowlist::modelHints(nvs, AllowedUnit::all());
  } catch (...) {
    if (overtaken()) co_return;
    setProblem(joined(QStringLiteral("The reader couldn’t be identified: "), errorText(std::current_exception()),
                      ". " + nothingWritten));
    setStep(Step::identify);
    co_return;
  }
  if (overtaken()) co_return;
  // Set even if the restore check below fails; in that case there is a problem text and no
  // verdict.
  setIdentity(Allowlist::Identity{chip, flashMB, mac, hints, std::nullopt, chosenModel_});
  if (mode_ == Mode::restore && restoreFrom_) {
    // Letter case doesn't count in the MAC. The chip has to match as written.
    if (restoreFrom_->mac.toLower() != mac.toLower() || restoreFrom_->chip != chip) {
      setProblem("This backup is from another reader (" + restoreFrom_->chip + ", " + restoreFrom_->mac +
                 "); this one is " + mac + ". " + nothingWritten);
    } else {
      // A restore needs no model hints, since MAC and chip have just matched. The first unit with
      // this chip fills the verdict, or the first of the list if none has it.
      const AllowedUnit* unit = &AllowedUnit::all().front();
      for (const AllowedUnit& u : AllowedUnit::all()) {
        if (u.chip == chip) {
          unit = &u;
          break;
        }
      }
      setVerdict(Allowlist::Ok{*unit, chipProfile ? *chipProfile : DeviceProfile::all().front()});
    }
  } else {
    setVerdict(Allowlist::verdict(*identity_));
  }
  setStep(Step::identify);
}

// --- backup and the saved file ---

void InstallSession::backUp() {
  setStep(Step::backup);
  setProgress(0);
  setProblem(std::nullopt);
  // An earlier check says nothing about the new copy, and write() relies on this flag.
  setVerified(false);
  setBackup(std::nullopt);
  if (isPrototype()) {
    start(std::make_shared<TaskToken>(), [this](Token token) {
      return simulate(token, [this] {
        // The simulated backup has an empty image, so its flashMb is 0.
        Bytes none;
        setBackup(FlashBackup::make("ESP32-C3", "5e:1f:09:a4:1c:7e", {}, none, QDateTime::currentDateTimeUtc()));
      });
    });
    return;
  }
  if (!loader_ || !identity_ || !environment()) return;
  start(std::make_shared<TaskToken>(), [this](Token token) { return backUpTask(token); });
}

// Reads the whole flash, stores the ZIP in the library with a database record, and then puts a
// second copy into the downloads folder. The session learns of the backup at the very end, so a
// failure before that leaves it without one.
QCoro::Task<void> InstallSession::backUpTask(Token token) {
  EspLoader* loader = loader_.get();
  // Copies, because close() clears identity_ while this task may be waiting.
  const Allowlist::Identity identity = *identity_;
  const InstallModel::Environment env = *environment();
  try {
    // Callbacks and tasks are named locals: g++ 12 destroys temporaries of a co_await
    // expression twice.
    QPointer<InstallSession> self(this);
    EspLoader::Progress progress = [self, token](std::uint64_t done, std::uint64_t total) -> QCoro::Task<void> {
      // A total of 0 counts as finished, which avoids dividing by zero.
      if (self && !token->cancelled) self->setProgress(total == 0 ? 1.0 : double(done) / double(total));
      co_return;
    };
    // Widened before the shift: 16 becomes 16,777,216, the complete flash that check() asks for
    // later.
    auto reading = loader->readFlash(0, static_cast<std::uint64_t>(identity.flashMB) << 20, std::move(progress));
    const Bytes flash = co_await std::move(reading);
    // Stopped (the library closing, the window closed): nothing is kept of it.
    if (token->cancelled) co_return;
    // One moment for the manifest, the record and the file name, so the three agree.
    const QDateTime made = env.now();
    std::vector<std::string> hints;
    for (const QString& hint : identity.hints) hints.push_back(hint.toStdString());
    FlashBackup backup = FlashBackup::make(identity.chip.toStdString(), identity.mac.toStdString(), hints, flash, made);
    const Bytes zip = backup.zipData();
    // The object is stored before its record, so the record doesn't point at something still to be
    // written. The returned name becomes the record's sha256, by which write() finds the file
    // again.
    const std::string name = env.objects.put(zip, library::ObjectStore::Kind::firmware);

    FirmwareBackupRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    record.chip = identity.chip;
    record.mac = identity.mac;
    // The reader's own hint comes before the model the user picked. targetProfile() reads this
    // field when the backup is restored.
    record.modelGuess = !identity.hints.empty() ? identity.hints.front() : identity.chosenProfile.value_or(QString());
    record.flashSize = identity.flashMB * 1048576;
    record.coverage = QStringLiteral("full-flash");
    record.sha256 = QString::fromStdString(name);
    record.capturedAt = made;
    record.provenance = QStringLiteral("Before vesk was installed");
    auto inserting = env.database.writer->asyncWrite([record](DatabaseConnection& connection) { connection.insert(record); });
    co_await std::move(inserting);

    // The user's own copy never replaces a file already there.
    QString fileName = QString::fromStdString(backup.fileName());
    // Periods instead of colons in the time, as Windows refuses colons in file names. The time is
    // local here, while the manifest's is UTC.
    fileName.replace(QStringLiteral(".zip"), " " + made.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + ".zip");
    const QString path = QString::fromStdString((options_.downloads() / fileName.toStdString()).string());
    QFile file(path);
    bool saved = false;
    // NewOnly makes the opening fail if the name is taken.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      // A short write or a failed flush, as on a full disk, counts as not saved, and the partial
      // file is removed.
      saved = file.write(reinterpret_cast<const char*>(zip.data()), static_cast<qint64>(zip.size())) ==
                  static_cast<qint64>(zip.size()) &&
              file.flush();
      file.close();
      if (!saved) file.remove();
    }
    // From here on the stored object, its record and the user's copy remain even if the task was
    // cancelled; just the session's state is left alone.
    if (token->cancelled) co_return;
    // Without a copy in the downloads folder the check uses the library's file.
    setSavedCopy(saved ? path : QString::fromStdString(env.objects.url(library::ObjectStore::Kind::firmware, name).string()));
    setBackup(std::move(backup));
  } catch (...) {
    if (token->cancelled) co_return;
    setProblem(joined(QStringLiteral("The backup didn’t finish: "), errorText(std::current_exception()),
                      QStringLiteral(". Nothing was written to the reader.")));
  }
}

void InstallSession::checkSavedFile() {
  setProblem(std::nullopt);
  if (isPrototype()) {
    setVerified(true);
    return;
  }
  // savedCopy_ is set by backUpTask(), so a backup has to have finished first.
  if (!savedCopy_ || !loader_ || !identity_) return;
  start(std::make_shared<TaskToken>(), [this](Token token) { return checkTask(token); });
}

QCoro::Task<void> InstallSession::checkTask(Token token) {
  EspLoader* loader = loader_.get();
  const Allowlist::Identity identity = *identity_;
  const auto env = environment();
  try {
    // Read back from the disk rather than taken from backup_, so that the file itself is what gets
    // tested.
    const auto bytes = readFileBytes(savedCopy_->toStdString());
    if (!bytes) throw FlashBackup::Problem(FlashBackup::Problem::Kind::unreadable);
    const FlashBackup saved = FlashBackup::fromZip(*bytes, env ? env->now() : QDateTime::currentDateTimeUtc());
    // Done before the MD5, because it makes sure the image spans the whole flash. A shorter one
    // would leave the rest uncompared.
    saved.check(identity.chip.toStdString(), identity.mac.toStdString(), identity.flashMB);
    const Bytes onReader = co_await loader->flashMD5(0, saved.flash.size());
    if (token->cancelled) co_return;
    if (onReader == md5(saved.flash)) {
      setVerified(true);
    } else {
      setProblem(QStringLiteral("The saved file doesn’t match the reader. Back it up again before writing anything."));
    }
  } catch (...) {
    if (token->cancelled) co_return;
    setProblem(joined(QStringLiteral("The saved file couldn’t be checked: "), errorText(std::current_exception()),
                      QStringLiteral(".")));
  }
}

// --- write, first start, restore ---

void InstallSession::write() {
  // The step changes before the conditions are looked at, so a refusal appears on the page for
  // writing.
  setStep(Step::write);
  setProgress(0);
  setProblem(std::nullopt);
  if (isPrototype()) {
    start(std::make_shared<TaskToken>(), [this](Token token) {
      return simulate(token, [this] {
        setWritten(true);
        setStep(Step::firstStart);
      });
    });
    return;
  }
  const auto env = environment();
  if (!loader_ || !env || !identity_) return;
  if (mode_ == Mode::install) {
    // An allowed verdict is required, and also a checked backup if the user asked for one.
    if (!verdict_ || !std::holds_alternative<Allowlist::Ok>(*verdict_)) {
      setProblem("vesk writes only to an allowed model. " + nothingWritten);
      return;
    }
    if (backUpFirst_ && !verified_) {
      setProblem("The backup isn’t checked yet. Check the saved file before writing, or go back and write without a "
                 "backup. " + nothingWritten);
      return;
    }
  } else {
    // Stays false for a missing record, an unreadable file, a damaged archive and another reader's
    // backup alike; all four get the same refusal.
    bool sound = false;
    if (restoreFrom_) {
      try {
        // The record's sha256 is the object's name in the library, as backUpTask() stored it.
        const auto bytes = readFileBytes(env->objects.url(library::ObjectStore::Kind::firmware, restoreFrom_->sha256.toStdString()));
        if (bytes) {
          FlashBackup::fromZip(*bytes, env->now())
              .check(identity_->chip.toStdString(), identity_->mac.toStdString(), identity_->flashMB);
          sound = true;
        }
      } catch (const std::exception&) {
      }
    }
    if (!sound) {
      setProblem("This backup isn’t from the reader that is connected, or it is damaged. " + nothingWritten);
      return;
    }
  }
  start(std::make_shared<TaskToken>(), [this](Token token) { return writeTask(token); });
}

// Collects the regions for an install and sets the firmware version shown to the user. It throws
// rather than return an incomplete list, and writeTask() calls it before the first write, so a
// refusal here leaves the flash untouched.
FirmwareBundle::Regions InstallSession::installRegions() {
  const auto p = profile();
  // The bundle has to stay in this local while i is used, as i was looked up in it.
  const auto b = bundle();
  const FirmwareBundle::Image* i = p && b ? b->image(*p) : nullptr;
  if (i == nullptr) throw EspLoader::Failure("This copy of vesk carries no firmware for this reader.");
  FirmwareBundle::Regions regions = b->verifiedRegions(*i);
  const auto boot = std::find_if(regions.begin(), regions.end(), [](const auto& r) { return r.first == 0; });
  const auto code = sizeCode(identity_ ? identity_->flashMB : 16);
  // The region at address 0 has to be an ESP image, which begins with 0xE9, and the high half of
  // its byte 3 has to name this reader's flash size: 0x4F gives 4, meaning 16 MB. The length is
  // tested first, so byte 3 exists.
  if (boot == regions.end() || boot->second.size() <= 4 || boot->second[0] != 0xE9 || !code ||
      (boot->second[3] >> 4) != *code)
    throw EspLoader::Failure("vesk’s bootloader is for another flash size. Nothing was written.");
  // 8192 bytes of 0xFF are what erased flash looks like. Blank OTA data makes the bootloader use
  // its default app instead of a slot chosen by the earlier firmware. Added at the end, so it is
  // written after the other regions.
  regions.emplace_back(static_cast<std::uint64_t>(p->partitions.otadata), Bytes(8192, 0xFF));
  setFirmwareVersion(QString::fromStdString(i->version));
  return regions;
}

// Gathers all regions and tests their bounds, then writes them one after another and goes on to
// the first start. The error text depends on how far it got: before the first region nothing was
// written, after it the user is told how to recover.
QCoro::Task<void> InstallSession::writeTask(Token token) {
  EspLoader* loader = loader_.get();
  // With a restore or a checked backup there is something to put back; otherwise the advice is to
  // write once more.
  const QString closing = mode_ == Mode::restore || verified_ ? backupSafe : writeAgain;
  const auto env = environment();
  bool begun = false;  // until the first region goes out, the reader's flash is as it was
  try {
    FirmwareBundle::Regions regions;
    if (mode_ == Mode::restore) {
      const auto bytes = readFileBytes(env->objects.url(library::ObjectStore::Kind::firmware, restoreFrom_->sha256.toStdString()));
      if (!bytes) throw FlashBackup::Problem(FlashBackup::Problem::Kind::unreadable);
      // A backup is one region from address 0 over the whole flash.
      regions.emplace_back(0, FlashBackup::fromZip(*bytes, env->now()).flash);
    } else {
      regions = installRegions();
    }
    // Nothing goes out unless all of it fits: the flash wraps round past its end.
    const std::uint64_t flashBytes = static_cast<std::uint64_t>(identity_->flashMB) << 20;
    std::uint64_t total = 0;
    for (const auto& [address, bytes] : regions) {
      // Testing the address first keeps the subtraction from wrapping. With 16 MiB, 8 KiB at
      // 0xFFF000 are refused because 4 KiB are left.
      if (address > flashBytes || bytes.size() > flashBytes - address)
        throw EspLoader::Failure("The firmware doesn’t fit this reader’s flash. Nothing was written.");
      total += bytes.size();
    }
    std::uint64_t before = 0;
    QPointer<InstallSession> self(this);
    for (auto& [address, bytes] : regions) {
      // Set before the call, since a write that fails midway may already have changed the flash.
      begun = true;
      // Noted now, because the bytes are moved away into the write.
      const std::uint64_t size = bytes.size();
      EspLoader::Progress progress = [self, before, total](std::uint64_t done, std::uint64_t) -> QCoro::Task<void> {
        // Progress runs over all regions: 1 MiB done before and 1 MiB of this one, out of 4 MiB,
        // show as 0.5.
        if (self) self->setProgress(total == 0 ? 1.0 : double(before + done) / double(total));
        co_return;
      };
      auto writing = loader->writeFlash(address, std::move(bytes), std::move(progress));
      co_await std::move(writing);
      before += size;
    }
    if (token->cancelled) co_return;
    setWritten(true);
  } catch (...) {
    if (token->cancelled) co_return;
    setProblem(joined(QStringLiteral("Writing stopped: "), errorText(std::current_exception()),
                      begun ? closing : QStringLiteral(". ") + nothingWritten));
    co_return;
  }
  auto starting = firstStartIn(token);
  co_await std::move(starting);
}

QCoro::Task<void> InstallSession::firstStart() {
  auto starting = firstStartIn(std::make_shared<TaskToken>());
  co_await std::move(starting);
}

// Starts a new wait after one that ran out. The port was given back by then, so the reader isn't
// reset a second time.
void InstallSession::waitAgain() {
  cancelTask();
  start(std::make_shared<TaskToken>(), [this](Token token) { return firstStartIn(token); });
}

// Restarts the reader, returns the port, lets the hub work again and waits up to 90 seconds for
// the reader to appear. If it doesn't, healthy_ isn't set and waitAgain() can repeat the wait.
QCoro::Task<void> InstallSession::firstStartIn(Token token) {
  Clock& clock = *options_.clock;
  setStep(Step::firstStart);
  // The reset goes through the link, so it has to come before retirePort().
  if (link_) {
    auto resetting = EspLoader::hardReset(*link_, clock);
    co_await std::move(resetting);
  }
  // The port has to be free before the hub resumes and opens connections itself.
  retirePort();
  if (hub() == nullptr || !identity_) co_return;
  const Allowlist::Identity identity = *identity_;
  const auto ids = [](InstallHub& lender) { return lender.connectionIds() + lender.cardIds(); };
  // Taken before the hub resumes, so what it connects afterwards counts as new.
  const QSet<QString> before = ids(*hub());
  // A cancelled wait ends here: a newer one, or the next session, owns what it would set.
  // The awaited task is a named local: g++ 12 mishandles a co_await inside a condition.
  auto settling = pause(ms(1000), token);
  const bool settled = co_await std::move(settling);
  if (!settled) co_return;
  if (hub() == nullptr) co_return;
  hub()->resume();
  // A restored firmware need not be vesk and might not connect at all, so there is nothing to wait
  // for.
  if (mode_ == Mode::restore) {
    setHealthy(true);
    co_return;
  }
  const auto start = clock.monotonic();
  const auto deadline = start + std::chrono::duration_cast<Clock::Duration>(90s);
  while (!token->cancelled && clock.monotonic() < deadline) {
    InstallHub* lender = hub();
    if (lender == nullptr) co_return;
    const QSet<QString> fresh = ids(*lender) - before;
    std::optional<QString> reader = lender->connectedReader(identity.mac);
    const bool byMAC = reader.has_value();
    // Without a match by MAC, a single new id is accepted once 8 seconds have passed, which gives
    // the MAC time to show up first. With two new ids it can't be told which is meant, so the wait
    // goes on.
    if (!reader && fresh.size() == 1 && clock.monotonic() - start > ms(8000)) reader = *fresh.begin();
    if (!reader) {
      auto polling = pause(ms(500), token);
      co_await std::move(polling);
      continue;
    }
    setReaderID(*reader);
    setHealthy(true);
    const std::shared_ptr<InstallModel> model = model_.lock();
    // Offers the name the model already has; finish() hands back whatever the user made of it.
    setName(model ? model->readerName(*reader).value_or(QString()) : QString());
    if (const auto env = environment(); env && !env->prototype && byMAC) {
      // Only a reader known by the unit's MAC gets the unit's backups and MAC: the one
      // new id after a while may be another reader or a card.
      const QString id = *reader;
      const auto macText = links::ReaderPort::macAddress(identity.mac.toStdString());
      const std::optional<QString> readerMAC =
          macText ? std::optional<QString>(QString::fromStdString(*macText)) : std::nullopt;
      // A failed update is dropped: the reader has started, and the missing link in the database
      // doesn't change that.
      try {
        auto binding = env->database.writer->asyncWrite([id, identity, readerMAC](DatabaseConnection& connection) {
          // Compares with identity.mac because backUpTask() stored that same text. Both updates
          // touch just rows where the value is still NULL, so an earlier assignment stays.
          connection.execute("UPDATE firmware_backup SET reader_id = ? WHERE mac = ? AND reader_id IS NULL", id, identity.mac);
          connection.execute("UPDATE reader SET mac = ? WHERE id = ? AND mac IS NULL", readerMAC, id);
        });
        co_await std::move(binding);
      } catch (...) {
      }
    }
    co_return;
  }
}

// Name and selection have to be passed on before close(), whose reset() clears both readerID_ and
// name_.
void InstallSession::finish() {
  if (const std::shared_ptr<InstallModel> model = model_.lock(); readerID_ && model) {
    model->renameReader(*readerID_, name_);
    model->selectReader(*readerID_);
  }
  close();
}

// Ends the session from any step. The port is given up before the hub resumes, and the state is
// cleared last, when the task has been told to stop.
void InstallSession::close() {
  cancelTask();
  retirePort();
  if (InstallHub* lender = hub()) lender->resume();
  reset();
}

// Back to the state of a new session. It touches neither tasks nor the port, so close() deals with
// those first.
void InstallSession::reset() {
  setMode(Mode::install);
  setStep(Step::model);
  setChosenModel(QStringLiteral("x3"));
  setWaiting(false);
  setIdentity(std::nullopt);
  setVerdict(std::nullopt);
  setBackup(std::nullopt);
  setSavedCopy(std::nullopt);
  setReaderID(std::nullopt);
  setProblem(std::nullopt);
  setRestoreFrom(std::nullopt);
  setProgress(0);
  setVerified(false);
  setWritten(false);
  setHealthy(false);
  setName(QString());
  setFirmwareVersion(QString());
  setBackUpFirst(false);
}

}  // namespace vesk::firmware
