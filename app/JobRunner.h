// Runs the window's long work off the user-interface thread, one job at a
// time for the whole window. A job is a callable that takes the job control
// (stop request and progress) and runs on a worker thread; what it produced
// is handed to a finishing callable on the user-interface thread. Progress
// arrives as a queued signal, so the window repaints and moves meanwhile.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "tools/Job.h"

namespace quelda::app {

class TJobRunner : public QObject {
  Q_OBJECT

 public:
  using Work = std::function<void(const tools::JobControl&)>;
  using Finish = std::function<void()>;
  using Progress = std::function<void(quint64 done, quint64 total)>;

  explicit TJobRunner(QObject* parent = nullptr);
  ~TJobRunner() override;

  // Starts work for owner (the page that asked) unless a job runs already;
  // false then, and nothing happens. The job's progress goes to progress,
  // on this thread, and only while the job runs. finish runs on this thread
  // once work has returned, after busyChanged(false). An exception that
  // leaves work or finish is reported through failed() and ends the job like
  // a return.
  bool Start(QObject* owner, Work work, Finish finish, Progress progress = {});

  // The same for work that returns a value, handed to done.
  template <class R>
  bool Run(QObject* owner, std::function<R(const tools::JobControl&)> work, std::function<void(R&)> done,
           Progress progress = {}) {
    auto result = std::make_shared<std::optional<R>>();
    return Start(
        owner, [result, work = std::move(work)](const tools::JobControl& c) { result->emplace(work(c)); },
        [result, done = std::move(done)] {
          if (*result) done(**result);
        },
        std::move(progress));
  }

  bool IsBusy() const noexcept { return fBusy; }
  // The page whose job runs; nullptr when idle.
  QObject* Owner() const noexcept { return fOwner; }

  // Asks the running job to stop at its next check. Nothing when idle.
  void RequestStop();
  bool StopRequested() const noexcept;

  // Stops a running job and waits for its worker; the job's finishing part
  // is dropped. For the window's destruction.
  void Shutdown();

  // For tests: the next job waits on its worker, before it starts its work,
  // until ReleaseHeldJob(), so a test can look at the busy window and press
  // Cancel before the work makes its first step.
  void HoldNextJob();
  void ReleaseHeldJob();

 signals:
  void busyChanged(bool busy);
  void failed(const QString& text);  // an exception left the job
  void finished();                   // after the finishing part ran

 private:
  void Complete(const QString& error);

  bool fBusy = false;
  QObject* fOwner = nullptr;
  Finish fFinish;
  Progress fProgress;
  quint64 fJob = 0;  // counts the jobs started, so a late report finds its own
  std::stop_source fStop;
  std::jthread fWorker;
  std::shared_ptr<std::promise<void>> fHold;      // for the next job
  std::shared_ptr<std::promise<void>> fHeldGate;  // the running job waits on it
};

}  // namespace quelda::app
