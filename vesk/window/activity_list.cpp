#include "vesk/window/activity_list.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/activity_texts.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/status_glyph.h"
#include "vesk/window/status_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::window {

using shell::AppModel;

namespace {

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(textFont(style));
  auto tint = [label] {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, secondaryColor());
    label->setPalette(pal);
  };
  tint();
  QObject::connect(&Appearance::current(), &Appearance::changed, label, tint);
  return label;
}

QLabel* header(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(textFont(TextStyle::callout, QFont::DemiBold));
  label->setContentsMargins(0, 8, 0, 2);
  return label;
}

// A job's title with the book's own title in italic serif; the data stays plain text.
QLabel* jobTitle(const library::ActivityJob& job, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  QString html;
  for (const auto& run : job.titleText()) {
    const QString text = run.text.toHtmlEscaped();
    html += run.bookTitle ? QStringLiteral("<i style=\"font-family:'Noto Serif'\">") + text + QStringLiteral("</i>") : text;
  }
  label->setText(html);
  label->setWordWrap(true);
  label->setAccessibleName(job.title);
  return label;
}

QWidget* runningRow(QWidget* title, double progress, const QString& detail, const std::function<void()>& cancel,
                    QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* v = new QVBoxLayout(row);
  v->setContentsMargins(0, 4, 0, 4);
  v->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(new StatusGlyph(library::CopyStatus::preparing, 9, progress, row), 0, Qt::AlignVCenter);
  top->addWidget(title, 1);
  v->addLayout(top);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  auto* progressBar = new QProgressBar(row);
  progressBar->setRange(0, 1000);
  progressBar->setValue(qRound(std::clamp(progress, 0.0, 1.0) * 1000));
  progressBar->setTextVisible(false);
  progressBar->setMaximumHeight(6);
  bar->addWidget(progressBar, 1);
  auto* stop = new QToolButton(row);
  stop->setAutoRaise(true);
  stop->setIcon(icons::icon(QStringLiteral("xmark.circle.fill"), std::nullopt));
  stop->setToolTip(QStringLiteral("Cancel"));
  stop->setAccessibleName(QStringLiteral("Cancel"));
  QObject::connect(stop, &QToolButton::clicked, row, cancel);
  bar->addWidget(stop);
  v->addLayout(bar);
  QLabel* detailLabel = secondaryLabel(detail, TextStyle::caption, row);
  QFont mono = detailLabel->font();
  mono.setStyleHint(QFont::Monospace);
  detailLabel->setFont(mono);
  v->addWidget(detailLabel);
  return row;
}

}  // namespace

ActivityList::ActivityList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(QStringLiteral("Activity"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(16, 12, 16, 12);
  rows_->setSpacing(4);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::readersChanged, &AppModel::simPhaseChanged,
                      &AppModel::stageChanged, &AppModel::hubChanged, &AppModel::earlierActivityChanged,
                      &AppModel::preparationProgressChanged, &AppModel::booksChanged, &AppModel::monitoringChanged})
    connect(&model_, signal, this, &ActivityList::refresh);
  refresh();
}

void ActivityList::refresh() {
  // Rows go later: the change may come from a row's own Cancel, still inside its click.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* row = item->widget()) {
      row->hide();
      row->deleteLater();
    }
    delete item;
  }
  QWidget* host = rows_->parentWidget();
  rows_->addWidget(secondaryLabel(
      QStringLiteral("Work continues while you browse. Jobs survive quitting vesk and resume when it opens."),
      TextStyle::callout, host));

  rows_->addWidget(header(QStringLiteral("Now"), host));
  QPointer<AppModel> model(&model_);
  bool running = false;
  for (const library::Reader& reader : model_.readers()) {
    const auto sync = model_.sync(reader.id);
    if (sync.phase != library::SyncPhase::syncing) continue;
    running = true;
    const QString id = reader.id;
    rows_->addWidget(runningRow(plainLabel(syncingTitle(reader.name), host), sync.stage / 5.0, syncStepLabel(sync.stage),
                                [model, id] {
                                  if (model) model->stopSync(id);
                                },
                                host));
  }
  for (const library::ActivityJob& job : model_.activityJobs()) {
    running = true;
    const QString id = job.id;
    rows_->addWidget(runningRow(jobTitle(job, host), job.progress, jobDetailText(job),
                                [model, id] {
                                  if (model) model->stopPreparing(id);
                                },
                                host));
  }
  if (!running) rows_->addWidget(secondaryLabel(QStringLiteral("Nothing running."), TextStyle::body, host));

  rows_->addWidget(header(QStringLiteral("Earlier"), host));
  const auto earlier = model_.recentActivity();
  if (earlier.empty()) rows_->addWidget(secondaryLabel(QStringLiteral("Nothing yet."), TextStyle::body, host));
  for (const library::ActivityEntry& entry : earlier) {
    auto* row = new QWidget(host);
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(3);
    v->addWidget(new StatusLabel(entry.status, entry.title, 9, std::nullopt, row));
    QLabel* detail = secondaryLabel(entry.detail, TextStyle::caption, row);
    detail->setContentsMargins(15, 0, 0, 0);
    v->addWidget(detail);
    rows_->addWidget(row);
  }
  rows_->addStretch(1);
}

QStringList ActivityList::texts() const {
  QStringList out;
  for (const QLabel* label : findChildren<QLabel*>()) {
    if (!label->isVisibleTo(this)) continue;
    out << (label->textFormat() == Qt::RichText ? label->accessibleName() : label->text());
  }
  return out;
}

ActivityToolbarButton::ActivityToolbarButton(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
  setAutoRaise(true);
  setText(QStringLiteral("Activity"));
  setAccessibleName(QStringLiteral("Activity"));
  setIcon(icons::icon(QStringLiteral("clock.arrow.circlepath"), std::nullopt));
  connect(this, &QToolButton::clicked, this, &ActivityToolbarButton::toggle);
  for (auto signal : {&AppModel::snapshotChanged, &AppModel::readersChanged, &AppModel::simPhaseChanged,
                      &AppModel::stageChanged, &AppModel::hubChanged, &AppModel::preparationProgressChanged})
    connect(&model_, signal, this, &ActivityToolbarButton::refresh);
  refresh();
}

void ActivityToolbarButton::refresh() {
  std::optional<int> stage;
  if (const auto reader = model_.syncingReader()) stage = model_.sync(*reader).stage;
  const ActivitySummary summary = activitySummary(model_.activityJobs(), stage);
  busy_ = summary.busy;
  progress_ = summary.progress;
  setToolTip(summary.tooltip);
  update();
}

void ActivityToolbarButton::paintEvent(QPaintEvent* event) {
  if (!busy_) {
    QToolButton::paintEvent(event);
    return;
  }
  // Busy: the icon gives way to a ring of the overall progress.
  {
    QStylePainter sp(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    option.toolButtonStyle = Qt::ToolButtonIconOnly;
    sp.drawComplexControl(QStyle::CC_ToolButton, option);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF ring(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14);
  QColor track = paletteColor(PaletteColor::pencil);
  track.setAlphaF(0.3F);
  p.setPen(QPen(track, 2));
  p.drawEllipse(ring);
  p.setPen(QPen(paletteColor(PaletteColor::green), 2, Qt::SolidLine, Qt::FlatCap));
  p.drawArc(ring, 90 * 16, -qRound(std::clamp(progress_, 0.0, 1.0) * 360 * 16));
}

void ActivityToolbarButton::toggle() {
  if (popover_ && popover_->isVisible()) {
    popover_->close();
    return;
  }
  if (!popover_) {
    popover_ = new QFrame(this, Qt::Popup);
    auto* layout = new QVBoxLayout(popover_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ActivityList(model_, popover_));
    popover_->resize(380, 440);
  }
  const QPoint below = mapToGlobal(QPoint(width() / 2 - 190, height()));
  popover_->move(below);
  popover_->show();
}

}  // namespace vesk::window
