/*
 * Builds the common frame of a tool page and the panel that follows its running job. A page
 * registers its action buttons with AddAction and starts work through RunJob. The shared runner's
 * busyChanged signal then reaches BusyChanged, which disables every registered button, shows the
 * job panel only on the page that owns the job, and puts the focus back once the job ends.
 * Progress reaches the panel through JobProgress, scaled onto a 0 to 1000 bar.
 */
#include "app/ToolPage.h"

#include <QApplication>
#include <QHBoxLayout>

#include "app/Widgets.h"

namespace quelda::app {

TJobPanel::TJobPanel(TJobRunner& runner, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("JobPanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fBar = new QProgressBar(this);
  fBar->setObjectName(QStringLiteral("JobProgress"));
  fBar->setAccessibleName(QStringLiteral("进度"));
  fBar->setRange(0, 1000);
  fBar->setTextVisible(true);
  fCancel = MakeNamed<QPushButton>(this, QStringLiteral("JobCancelBtn"), QStringLiteral("取消"));
  layout->addWidget(fBar, 1);
  layout->addWidget(fCancel);
  // The button disables itself, so a stop is requested once per job; Reset enables it again. The
  // connection's context is the runner, so the connection ends with the runner.
  connect(fCancel, &QPushButton::clicked, &runner, [this, &runner] {
    fCancel->setEnabled(false);
    runner.RequestStop();
  });
  // The panel's room stays while it is hidden, so the page does not jump.
  QSizePolicy policy = sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  setSizePolicy(policy);
  hide();
}

void TJobPanel::Reset() {
  // The range is set again because ShowProgress may have left a busy bar of range (0, 0).
  fBar->setRange(0, 1000);
  fBar->setValue(0);
  fCancel->setEnabled(true);
}

void TJobPanel::ShowProgress(quint64 done, quint64 total) {
  if (total == 0) {
    fBar->setRange(0, 0);  // size unknown: a busy bar
    return;
  }
  fBar->setRange(0, 1000);
  // done is capped at total and then scaled: 300 done of 1200 gives 300 * 1000 / 1200 = 250, a
  // quarter of the bar.
  fBar->setValue(static_cast<int>(std::min<quint64>(done, total) * 1000 / total));
}

TToolPage::TToolPage(TAppContext& context, const QString& objectName, const QString& caption,
                     const QString& comment, QWidget* parent)
    : QWidget(parent), fContext(context) {
  setObjectName(objectName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (!caption.isEmpty()) {
    fHeader = new TPageHeader(caption, comment, this);
    fHeader->setObjectName(objectName + QStringLiteral("Header"));
    layout->addWidget(fHeader);
  }
  fBody = new QWidget(this);
  fBody->setObjectName(objectName + QStringLiteral("Body"));
  QPalette pal = fBody->palette();
  pal.setColor(QPalette::Window, Qt::white);
  fBody->setPalette(pal);
  fBody->setAutoFillBackground(true);
  fBodyLayout = new QVBoxLayout(fBody);
  fBodyLayout->setContentsMargins(8, 6, 8, 6);
  fBodyLayout->setSpacing(4);
  layout->addWidget(fBody, 1);

  connect(&context.Runner(), &TJobRunner::busyChanged, this, &TToolPage::BusyChanged);
}

void TToolPage::JobProgress(quint64 done, quint64 total) {
  if (fJobPanel) fJobPanel->ShowProgress(done, total);
}

void TToolPage::OnClick(QAbstractButton* button, std::function<void()> handler) {
  connect(button, &QAbstractButton::clicked, this, [this, handler = std::move(handler)] { fContext.Handle(handler); });
}

void TToolPage::Show(const tools::Outcome& outcome, const TShowAs& as) {
  if (fContext.Show(outcome, as)) FocusAfterRefusal(outcome.status);
}

void TToolPage::FocusAfterRefusal(tools::Status) {}

void TToolPage::AddAction(QAbstractButton* button) {
  fActions.push_back(button);
  // A button added while a job already runs starts disabled, matching what BusyChanged would have
  // set.
  button->setEnabled(!fContext.Runner().IsBusy());
}

TJobPanel* TToolPage::MakeJobPanel(QBoxLayout* layout) {
  // Only the first call creates and places the panel; later calls ignore layout.
  if (!fJobPanel) {
    fJobPanel = new TJobPanel(fContext.Runner(), this);
    layout->addWidget(fJobPanel);
  }
  return fJobPanel;
}

void TToolPage::BusyChanged(bool busy) {
  // Disabling the focused button moves the focus on; it comes back when the
  // job that this page started has ended.
  if (busy && fContext.Runner().Owner() == this) fFocusBeforeJob = QApplication::focusWidget();
  for (QAbstractButton* b : fActions) b->setEnabled(!busy);
  if (fJobPanel) fJobPanel->setVisible(busy && fContext.Runner().Owner() == this);
  if (!busy && fFocusBeforeJob) {
    fFocusBeforeJob->setFocus(Qt::OtherFocusReason);
    fFocusBeforeJob = nullptr;
  }
}

}  // namespace quelda::app
