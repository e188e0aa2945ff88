// What every page of the main window shares: the boxes and dialogs, the one
// job runner and the main window itself.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>

#include "app/JobRunner.h"
#include "app/Prompts.h"
#include "tools/Outcome.h"

namespace quelda::app {

// How an outcome is shown. A cancelled operation shows nothing; a failure
// goes to the application's error box; a success or refusal without a text
// shows nothing.
struct TShowAs {
  TBoxKind refusal = TBoxKind::kInformation;  // the box of a refusal
  QString caption;                            // its caption; empty: the kind's own
  bool success = false;                       // a success text shows in an information box
  bool failureAsRefusal = false;              // a failure shows in the refusal's box instead

  TShowAs& RefusalIn(TBoxKind kind, QString boxCaption = {}) {
    refusal = kind;
    caption = std::move(boxCaption);
    return *this;
  }
  TShowAs& WithSuccess() {
    success = true;
    return *this;
  }
  TShowAs& FailureAsRefusal() {
    failureAsRefusal = true;
    return *this;
  }
};

class TAppContext {
 public:
  TAppContext(TPrompts& prompts, TJobRunner& runner, QWidget& mainWindow)
      : fPrompts(prompts), fRunner(runner), fMainWindow(mainWindow) {
    OpenDlg.name = QStringLiteral("OpenDlg");
    OpenDlg.mustExist = true;
    SaveDlg.name = QStringLiteral("SaveDlg");
    SaveDlg.kind = TFileDialog::Kind::kSave;
    OpenFilesDialog.name = QStringLiteral("OpenDialog1");
    OpenFilesDialog.title = QStringLiteral("可单选或复选文件");
    OpenFilesDialog.multiSelect = true;
    OpenFilesDialog.mustExist = true;
    SaveTextDialog.name = QStringLiteral("SaveDialog1");
    SaveTextDialog.kind = TFileDialog::Kind::kSave;
    SaveTextDialog.filter = QStringLiteral("文本文件(*.TXT)|*.TXT");
    SaveTextDialog.defaultExt = QStringLiteral("TXT");
  }

  TPrompts& Prompts() const { return fPrompts; }
  TJobRunner& Runner() const { return fRunner; }
  QWidget& MainWindow() const { return fMainWindow; }

  // Shows what an operation came to; true when it was a refusal.
  bool Show(const tools::Outcome& outcome, const TShowAs& as = {}) const;

  // Runs a handler; a failure it does not catch is shown in the application
  // error box and the window goes on.
  void Handle(const std::function<void()>& handler) const {
    try {
      handler();
    } catch (const std::exception& e) {
      fPrompts.ApplicationError(QString::fromUtf8(e.what()));
    }
  }

  // The shared dialogs, each keeping its folder, filter and last name.
  TFileDialog OpenDlg;      // encryption and hash pages
  TFileDialog SaveDlg;      // encryption page; never asks before replacing
  TFileDialog OpenFilesDialog;  // shred list and split page
  TFileDialog SaveTextDialog;   // password, utilities and clipboard; never asks before replacing

 private:
  TPrompts& fPrompts;
  TJobRunner& fRunner;
  QWidget& fMainWindow;
};

}  // namespace quelda::app
