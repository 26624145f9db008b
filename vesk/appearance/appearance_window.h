#pragma once

#include "vesk/appearance/appearance_controls.h"
#include "vesk/appearance/appearance_preview.h"
#include "vesk/appearance/eink_page.h"

#include <QLocale>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <optional>
#include <vector>

class QActionGroup;
class QComboBox;
class QLabel;
class QMainWindow;
class QToolButton;
class QUndoStack;

namespace vesk::appearance {

using library::PreviewZoom;

// The window's values, worked out from its state; plain functions so they are tested alone.
struct ScaleInputs {
  PreviewZoom zoom = PreviewZoom::fit;
  int pages = 1;
  QSizeF stage;
  double width = 0, height = 0, ppi = 0;  // the reader's canvas and density
  double pixelScale = 0.5;                // points per screen pixel
  double pointsPerInch = 110;             // of the screen
};
// Points per reader pixel.
double previewScale(const ScaleInputs& in);

QString zoomText(PreviewZoom zoom);
QString jumpText(Jump jump);
// The fixed page count of the sample, by size step.
int sampleCount(std::int64_t step);
QString pageLabel(bool sample, const Rendered& page, int pageCount, const QLocale& locale);
QString draftLabel(const library::ReaderProfile& profile, PreviewZoom zoom);
QString pageDescription(const Rendered& page, const QString& bookTitle, const QString& readerName);
QString windowSubtitle(const QString& bookTitle, const QString& readerName);
// Whom the window composes for: the chosen reader, the reader it composes for while known,
// a model while no reader is known, the reader in focus, else the "x3" model.
Target composeTarget(const shell::AppModel& model, const AppearancePreview& preview);
// Tells one load from another: the book, the target and the place.
QString taskKey(const shell::AppModel& model, const Target& target);
// The locale whose digit grouping the page counts use: the person's, English without one.
QLocale countLocale();

class Stage;
class PageColumn;

// The Reading Appearance window: the draft page (and the applied one when comparing) exactly as
// the reader draws it, the toolbar, the page bar and the appearance controls.
class AppearanceWindow final : public QWidget {
  Q_OBJECT

 public:
  AppearanceWindow(shell::AppModel& model, QUndoStack* undo, QWidget* parent = nullptr);
  ~AppearanceWindow() override;

  AppearancePreview& preview() { return preview_; }
  AppearanceControls& controls() { return *controls_; }

  PreviewZoom zoom() const { return zoom_; }
  void setZoom(PreviewZoom zoom);
  std::optional<Jump> jump() const { return jump_; }
  void goTo(Jump jump);
  bool compare() const { return compare_; }
  void setCompare(bool on);
  // The scope Apply writes: with no book chosen there is no "this book" to write for.
  ApplyScope scope() const;
  void setScope(ApplyScope scope);
  const std::optional<QString>& result() const { return result_; }
  bool showControls() const { return showControls_; }
  void setShowControls(bool shown);

  void editDraft(const AppearanceSettings& draft);
  void apply();
  void reset();
  void setTarget(const Target& target);
  void turnPage(int by);

  // Lays the pages out again for the stage's size.
  void refreshStage();

  bool live() const;
  library::ReaderProfile profile() const;
  QString bookTitle() const;
  int pageCount() const;
  QString pageLabel() const;
  QString subtitle() const;
  bool showsApplied() const;
  double scale() const;
  // Tasks the window started that haven't ended.
  int running() const { return running_; }

  // The page widgets, the applied one only while it is shown.
  EInkPage* draftPage() const;
  EInkPage* appliedPage() const;
  QWidget* draftPill() const;
  QComboBox* bookPicker() const { return books_; }
  QComboBox* readerPicker() const { return readers_; }
  QToolButton* compareToggle() const { return compareToggle_; }
  QToolButton* controlsButton() const { return controlsButton_; }
  QActionGroup* jumps() const { return jumps_; }
  QWidget* stage() const;

 signals:
  void subtitleChanged(const QString& subtitle);

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void start(QCoro::Task<> task);
  void reconsider();
  QCoro::Task<> runLoad(CancelToken token);
  void refresh();
  // A reader scope whose reader is gone, or for a reader model, falls back to this book.
  void fitScope();
  void refreshPickers();
  void catalogChanged();
  ControlsInputs controlsInputs() const;

  QPointer<shell::AppModel> model_;
  QPointer<QUndoStack> undo_;
  AppearancePreview preview_;
  PreviewZoom zoom_ = PreviewZoom::fit;
  std::optional<Jump> jump_ = Jump::hardest;
  bool compare_ = false;
  ApplyScope scope_ = ApplyScope::book;
  std::optional<QString> result_;
  bool showControls_ = true;

  QString key_;
  bool consumingPlace_ = false;
  CancelToken loadToken_;
  int running_ = 0;
  // The catalog's appearance rows when an apply wrote: the snapshot that differs holds the write.
  std::optional<std::vector<AppearanceRecord>> awaitingWrite_;
  bool firstShown_ = false;

  QComboBox* books_;
  QComboBox* readers_;
  std::vector<QToolButton*> zooms_;
  QToolButton* compareToggle_;
  QToolButton* controlsButton_;
  QActionGroup* jumps_;
  Stage* stage_;
  AppearanceControls* controls_;
};

}  // namespace vesk::appearance
