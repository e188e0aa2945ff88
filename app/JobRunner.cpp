/*
 * Start stores the job's callbacks, numbers the job and launches a worker thread that runs the
 * work and posts Complete back to the runner's thread. Complete joins the worker, clears the job's
 * state, emits busyChanged(false), runs finish and then emits failed and finished. The number
 * keeps late queued progress of an earlier job out of the current job's callback. HoldNextJob arms
 * a promise that the next Start turns into a gate its worker waits on.
 */
#include "app/JobRunner.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>

namespace quelda::app {

TJobRunner::TJobRunner(QObject* parent) : QObject(parent) {}

TJobRunner::~TJobRunner() { Shutdown(); }

bool TJobRunner::Start(QObject* owner, Work work, Finish finish, Progress progress) {
  if (fBusy) return false;
  if (fWorker.joinable()) fWorker.join();
  fBusy = true;
  fOwner = owner;
  fFinish = std::move(finish);
  fProgress = std::move(progress);
  const quint64 job = ++fJob;
  // A fresh stop source for each job, so a stop asked of the last job does not carry over.
  fStop = std::stop_source();

  std::shared_future<void> gate;
  if (fHold) {
    gate = fHold->get_future().share();
    fHeldGate = std::move(fHold);
  }
  tools::JobControl control;
  control.stop = fStop.get_token();
  control.progress = [this, job](std::uint64_t done, std::uint64_t total) {
    QMetaObject::invokeMethod(
        this,
        [this, job, done, total] {
          if (job == fJob && fBusy && fProgress) fProgress(done, total);
        },
        Qt::QueuedConnection);
  };

  emit busyChanged(true);
  fWorker = std::jthread([this, work = std::move(work), control = std::move(control), gate] {
    if (gate.valid()) gate.wait();
    QString error;
    try {
      work(control);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    } catch (...) {
      error = QStringLiteral("未知错误");
    }
    // Posted rather than called, so Complete and finish run on the runner's thread, which then
    // joins this worker.
    QMetaObject::invokeMethod(this, [this, error] { Complete(error); }, Qt::QueuedConnection);
  });
  return true;
}

void TJobRunner::Complete(const QString& error) {
  if (fWorker.joinable()) fWorker.join();
  Finish finish = std::move(fFinish);
  fFinish = nullptr;
  fProgress = nullptr;
  fBusy = false;
  fOwner = nullptr;
  emit busyChanged(false);
  QString failure = error;
  // When work threw, finish is skipped and its error is the one reported.
  if (failure.isEmpty() && finish) {
    try {
      finish();
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
  }
  if (!failure.isEmpty()) emit failed(failure);
  emit finished();
}

void TJobRunner::RequestStop() {
  if (fBusy) fStop.request_stop();
}

bool TJobRunner::StopRequested() const noexcept { return fBusy && fStop.stop_requested(); }

void TJobRunner::Shutdown() {
  // Any armed hold is dropped and a held gate opened, so a waiting worker goes on, meets the stop
  // request and can be joined.
  fHold.reset();
  ReleaseHeldJob();
  fStop.request_stop();
  if (fWorker.joinable()) fWorker.join();
  fFinish = nullptr;
}

void TJobRunner::HoldNextJob() { fHold = std::make_shared<std::promise<void>>(); }

void TJobRunner::ReleaseHeldJob() {
  if (fHeldGate) {
    fHeldGate->set_value();
    fHeldGate.reset();
  }
}

}  // namespace quelda::app
