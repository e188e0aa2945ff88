// The frame of a tool page: the header band over a white body, the page's
// action buttons (disabled while any job of the window runs) and its job
// panel (progress and Cancel, shown while this page's job runs).
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/Context.h"
#include "app/PageHeader.h"

namespace quelda::app {

// Progress bar and Cancel button of a running job.
class TJobPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TJobPanel(TJobRunner& runner, QWidget* parent = nullptr);

  QProgressBar* Bar() const { return fBar; }
  QPushButton* CancelButton() const { return fCancel; }

  // Back to the start for a new job.
  void Reset();
  void ShowProgress(quint64 done, quint64 total);

 private:
  QProgressBar* fBar;
  QPushButton* fCancel;
};

class TToolPage : public QWidget {
  Q_OBJECT

 public:
  // objectName: the page's name ("TabEncrypt", ...); an empty caption makes
  // a page without a header band.
  TToolPage(TAppContext& context, const QString& objectName, const QString& caption, const QString& comment,
            QWidget* parent = nullptr);

  TPageHeader* Header() const { return fHeader; }
  // The white area under the header, with a vertical layout.
  QWidget* Body() const { return fBody; }
  QVBoxLayout* BodyLayout() const { return fBodyLayout; }
  TJobPanel* JobPanel() const { return fJobPanel; }

 protected:
  TAppContext& Context() const { return fContext; }

  // Runs handler when the button is clicked, under the application error box.
  void OnClick(QAbstractButton* button, std::function<void()> handler);
  // A button that starts work: disabled while any job of the window runs.
  void AddAction(QAbstractButton* button);
  // The job panel of this page, created on first use and added to layout.
  TJobPanel* MakeJobPanel(QBoxLayout* layout);

  // Shows what an operation of this page came to (see TAppContext::Show);
  // after a refusal the focus goes where FocusAfterRefusal puts it.
  void Show(const tools::Outcome& outcome, const TShowAs& as = {});
  // Where a refusal of this status puts the focus; nowhere by default.
  virtual void FocusAfterRefusal(tools::Status status);

  // Starts a job of this page (see TJobRunner::Run); its progress goes to
  // this page's JobProgress.
  template <class R>
  bool RunJob(std::function<R(const tools::JobControl&)> work, std::function<void(R&)> done) {
    if (fJobPanel) fJobPanel->Reset();
    return fContext.Runner().Run<R>(this, std::move(work), std::move(done),
                                    [this](quint64 d, quint64 total) { JobProgress(d, total); });
  }
  // Progress of this page's job; the job panel's bar shows it.
  virtual void JobProgress(quint64 done, quint64 total);

 private:
  void BusyChanged(bool busy);

  TAppContext& fContext;
  TPageHeader* fHeader = nullptr;
  QWidget* fBody = nullptr;
  QVBoxLayout* fBodyLayout = nullptr;
  TJobPanel* fJobPanel = nullptr;
  std::vector<QAbstractButton*> fActions;
  QPointer<QWidget> fFocusBeforeJob;
};

}  // namespace quelda::app
