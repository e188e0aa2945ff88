/*
 * Builds and drives the run dialog. The editable combo box holds the command, and OK is enabled
 * only while its text has something besides blanks. Run splits the text, resolves it through
 * tools::RunCommandFor against the search path and the home folder, and hands the result to the
 * injected spawner. A not-found result or any other error number is shown in a warning box through
 * TPrompts, and the dialog stays open. Browse puts a quoted file name, picked through the same
 * prompts, into the box.
 */
#include "app/RunDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>

#include "app/Prompts.h"
#include "tools/Platform.h"

namespace quelda::app {

TRunDialog::TRunDialog(const QIcon& icon, tools::Spawner spawn, TPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      fSpawn(std::move(spawn)),
      fPrompts(prompts),
      fCommand(new QComboBox(this)),
      fOk(nullptr) {
  setObjectName(QStringLiteral("RunDialog1"));
  setWindowTitle(QStringLiteral("Quelda"));
  setWindowIcon(icon);

  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(32, 32));
  auto* label = new QLabel(QStringLiteral("打开(&O):"), this);
  label->setBuddy(fCommand);
  fCommand->setEditable(true);
  // NoInsert keeps Enter from adding the typed text as an item. Run adds the command itself, and
  // only after a successful start.
  fCommand->setInsertPolicy(QComboBox::NoInsert);
  fCommand->setMinimumWidth(300);

  auto* buttons = new QDialogButtonBox(this);
  fOk = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  QPushButton* browse = buttons->addButton(QStringLiteral("浏览(&B)..."), QDialogButtonBox::ActionRole);
  browse->setObjectName(QStringLiteral("RunBrowseBtn"));
  fBrowseDialog.name = QStringLiteral("RunBrowseDlg");
  fBrowseDialog.title = QStringLiteral("浏览");
  fBrowseDialog.mustExist = true;
  fOk->setDefault(true);
  // OK starts disabled because the combo starts empty; the lambda below keeps it in step with the
  // text.
  fOk->setEnabled(false);
  connect(fCommand, &QComboBox::editTextChanged, this,
          [this](const QString& text) { fOk->setEnabled(!text.trimmed().isEmpty()); });
  // OK goes to Run, not to accept, so the dialog closes only when Run calls accept after a start.
  connect(fOk, &QPushButton::clicked, this, &TRunDialog::Run);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &TRunDialog::Browse);

  auto* layout = new QGridLayout(this);
  layout->addWidget(picture, 0, 0);
  layout->addWidget(label, 0, 1);
  layout->addWidget(fCommand, 0, 2);
  layout->addWidget(buttons, 1, 0, 1, 3);
}

void TRunDialog::Run() {
  const QString typed = fCommand->currentText();
  if (typed.trimmed().isEmpty()) return;
  const std::string text = typed.toStdString();
  const std::optional<std::vector<std::string>> words = tools::SplitCommandLine(text);
  // A text that cannot be split is passed on with no words, while RunCommandFor still sees the
  // whole text.
  const std::optional<std::vector<std::string>> argv = tools::RunCommandFor(
      text, words.value_or(std::vector<std::string>{}), tools::SearchPath(), QDir::homePath().toStdString());
  // An unresolved command is treated like a spawn that reported ENOENT, so both end in the same
  // not-found box.
  const int err = argv ? fSpawn(*argv) : ENOENT;
  if (err == ENOENT) {
    fPrompts.Warning(QString::fromStdString(tools::NotFoundText(typed.toStdString())));
    return;
  }
  if (err != 0) {
    fPrompts.Warning(QStringLiteral("无法运行“%1”。%2")
                         .arg(typed.trimmed(), QString::fromStdString(tools::ErrnoErrorText(err))));
    return;
  }
  // Remembered for the rest of the session, newest first.
  const int old = fCommand->findText(typed);
  if (old >= 0) fCommand->removeItem(old);
  fCommand->insertItem(0, typed);
  fCommand->setCurrentIndex(0);
  accept();
}

void TRunDialog::Browse() {
  if (!fPrompts.Choose(fBrowseDialog)) return;
  const QString file = fBrowseDialog.fileName;
  // Quoted for the splitting: '...' with each ' written as '\''.
  QString quoted = file;
  // For example, it's.txt becomes 'it'\''s.txt': the quote closes, an escaped quote follows, and
  // the quote reopens.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  fCommand->setEditText(QLatin1Char('\'') + quoted + QLatin1Char('\''));
}

}  // namespace quelda::app
