// The scripted double of the boxes and dialogs: records every box (kind,
// caption, text) and every dialog shown, and answers from queues. A box
// with no answer queued gets its first button (OK or Yes); a dialog with no
// answer queued is cancelled.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

#include "app/Prompts.h"

namespace quelda::test {

struct ShownBox {
  app::TBoxKind kind;
  QString caption;
  QString text;
  app::TButtons buttons;
};

class ScriptedPrompts : public app::TPrompts {
 public:
  app::TAnswer Box(app::TBoxKind kind, const QString& caption, const QString& text, app::TButtons buttons) override {
    boxes.push_back({kind, caption, text, buttons});
    if (onBox) onBox();
    if (!answers.empty()) {
      const app::TAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    return buttons == app::TButtons::kYesNo || buttons == app::TButtons::kYesNoCancel ? app::TAnswer::kYes
                                                                                        : app::TAnswer::kOk;
  }

  // Picks the queued files (an empty list cancels), as the dialog would:
  // the dialog keeps the choice and its folder.
  bool Execute(app::TFileDialog& dialog) override {
    dialogs.push_back(dialog);
    if (picks.empty()) return false;
    QStringList files = picks.front();
    picks.pop_front();
    if (files.isEmpty()) return false;
    dialog.files = files;
    dialog.fileName = files.first();
    dialog.folder = dialog.fileName.left(dialog.fileName.lastIndexOf(QLatin1Char('/')));
    return true;
  }

  void Clear() {
    boxes.clear();
    dialogs.clear();
  }

  std::vector<ShownBox> boxes;
  std::vector<app::TFileDialog> dialogs;  // the state each dialog was shown with
  std::deque<app::TAnswer> answers;
  std::deque<QStringList> picks;
  std::function<void()> onBox;  // runs while a box is "open"
};

}  // namespace quelda::test
