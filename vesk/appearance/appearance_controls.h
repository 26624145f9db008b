#pragma once

#include "vesk/library/appearance_settings.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/enumerations.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace vesk::shell {
class AppModel;
}

namespace vesk::appearance {

using library::AppearanceSettings;
using library::ApplyScope;

// What the panel shows; the window rebuilds it from its own state.
struct ControlsInputs {
  library::ReaderProfile profile{*library::DeviceProfile::profile(QStringLiteral("x3")), std::nullopt, 0};
  QString bookTitle;
  AppearanceSettings applied;
  AppearanceSettings draft;
  ApplyScope scope = ApplyScope::book;
  std::optional<QString> result;
  bool hasReader = false;
  bool library = true;  // a library is open to apply to
  bool hasBook = true;  // a book is chosen, so "this book" names one

  bool changed() const { return draft != applied; }
};

// The panel's texts.
QString controlsSubtitle(const library::ReaderProfile& profile);
QString statusText(bool changed);
QString scopeTitle(ApplyScope scope, const ControlsInputs& inputs);
QString scopeDetail(ApplyScope scope, const ControlsInputs& inputs);
QString applyTitle(ApplyScope scope, const library::ReaderProfile& profile);
QString footerText(AppearanceSettings::Footer footer, const AppearanceSettings& applied);
QString marginsText(AppearanceSettings::Margins margins);
// The scopes offered: the reader's own only when composing for a known reader.
std::vector<ApplyScope> offeredScopes(bool hasReader);

// "Show the Reader": selects the reader in focus in the sidebar and brings a main window forward.
void showTheReader(shell::AppModel& model);

// A selectable tile with a small drawing above its label.
class OptionTile final : public QAbstractButton {
  Q_OBJECT

 public:
  using Preview = std::function<void(QPainter&, const QRectF&)>;
  OptionTile(QString label, Preview preview, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setMarks(bool selected, bool applied);
  const QString& label() const { return label_; }
  bool selected() const { return selected_; }
  bool applied() const { return applied_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The help a point of the tile gives: "Applied" over the applied mark, nothing elsewhere.
  QString helpAt(const QPointF& point) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QRectF tileRect() const;
  QRectF markRect() const;
  QString label_;
  Preview preview_;
  bool selected_ = false;
  bool applied_ = false;
};

// The margins tile's page: four bars inset by `inset` points.
void paintMarginGlyph(QPainter& painter, const QRectF& within, double inset);
double marginInset(AppearanceSettings::Margins margins);

// Edits the draft appearance and says where it applies.
class AppearanceControls final : public QScrollArea {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const AppearanceSettings&)> setDraft;
    std::function<void(ApplyScope)> setScope;
    std::function<void()> apply;
    std::function<void()> reset;
    std::function<void()> showReader;
  };

  explicit AppearanceControls(Actions actions, QWidget* parent = nullptr);
  void setInputs(const ControlsInputs& inputs);
  const ControlsInputs& inputs() const { return inputs_; }

  // For the window's tests and screenshots.
  QPushButton* applyButton() const { return apply_; }
  QPushButton* resetButton() const { return reset_; }
  const std::vector<OptionTile*>& sizeTiles() const { return sizes_; }
  const std::vector<OptionTile*>& marginTiles() const { return margins_; }
  QRadioButton* footerOption(AppearanceSettings::Footer footer) const;
  QWidget* scopeRow(ApplyScope scope) const;
  QLabel* statusLabel() const { return status_; }
  QWidget* resultCallout() const { return callout_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitBody();
  void edit(const std::function<void(AppearanceSettings&)>& change);
  void rebuildResult();

  Actions actions_;
  ControlsInputs inputs_;
  QLabel* subtitle_;
  QWidget* statusBox_;
  QLabel* statusIcon_;
  QLabel* status_;
  std::vector<OptionTile*> sizes_;
  std::vector<OptionTile*> margins_;
  std::vector<QRadioButton*> footers_;
  QWidget* scopeTitle_ = nullptr;
  std::vector<QWidget*> scopes_;
  QPushButton* apply_;
  QPushButton* reset_;
  QBoxLayout* buttons_;
  QVBoxLayout* column_;
  bool fitQueued_ = false;
  QWidget* callout_ = nullptr;
  std::optional<QString> calloutText_;
};

}  // namespace vesk::appearance
