/*
 * Gives message boxes their captions and Chinese button texts, turns filter strings of
 * "label|patterns" pairs into Qt name filters, and runs the file dialog. Choose wraps Execute and
 * refuses the whole selection when any name fails NameBytes. Execute reads its settings from a
 * TFileDialog and writes the chosen files, first name, folder and filter index back into it, so
 * the next run starts from there.
 */
#include "app/Prompts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "app/Text.h"
#include "tools/Platform.h"

namespace quelda::app {

QString CaptionOf(TBoxKind kind) {
  switch (kind) {
    case TBoxKind::kInformation: return QStringLiteral("信息");
    case TBoxKind::kConfirmation: return QStringLiteral("确认");
    case TBoxKind::kWarning: return QStringLiteral("警告");
    case TBoxKind::kError: return QStringLiteral("错误");
    case TBoxKind::kPlain: return kAppTitle;
    case TBoxKind::kAbout: return QStringLiteral("关于 ") + kAboutText;
  }
  return kAppTitle;
}

// "Text (*.txt)|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All(*)". A trailing label
// without patterns is dropped, and a string with no pair at all gives "(*)".
QStringList TFileDialog::QtNameFilters() const {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString label = parts[i];
    // A label that shows its own patterns in brackets loses them, and keeps
    // what stands before them, a blank too: Qt shows the patterns it is given.
    if (const qsizetype open = label.lastIndexOf(QLatin1Char('(')); open > 0 && label.endsWith(QLatin1Char(')')))
      label = label.left(open);
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns)
      if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
    out << label + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  if (out.isEmpty()) out << QStringLiteral("(*)");
  return out;
}

// The first name that fails NameBytes shows an error and rejects the whole selection, so callers
// never get part of a list.
bool TPrompts::Choose(TFileDialog& dialog) {
  if (!Execute(dialog)) return false;
  for (const QString& name : dialog.files) {
    if (NameBytes(name)) continue;
    Error(UnreadableNameText(name));
    return false;
  }
  return true;
}

void TPrompts::ApplicationError(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // The text goes through tools::WithFullStop as UTF-8 bytes and comes back as a QString.
  Box(TBoxKind::kError, kAppTitle,
      QString::fromStdString(tools::WithFullStop(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))),
      TButtons::kOk);
}

TAnswer TQtPrompts::Box(TBoxKind kind, const QString& caption, const QString& text, TButtons buttons) {
  return ShowBox(kind, caption, text, {}, buttons);
}

TAnswer TQtPrompts::ListBox(TBoxKind kind, const QString& caption, const QString& text,
                            const QStringList& items, TButtons buttons) {
  return ShowBox(kind, caption, text, items, buttons);
}

TAnswer TQtPrompts::ShowBox(TBoxKind kind, const QString& caption, const QString& text,
                            const QStringList& items, TButtons buttons) {
  QMessageBox box(fParent);
  box.setWindowTitle(caption);
  // Plain text, so file names with markup characters show as they are.
  box.setTextFormat(Qt::PlainText);
  const QByteArray utf8 = text.toUtf8();
  box.setText(QString::fromStdString(
      tools::WithLineFeeds(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))));
  switch (kind) {
    case TBoxKind::kInformation: box.setIcon(QMessageBox::Information); break;
    case TBoxKind::kConfirmation: box.setIcon(QMessageBox::Question); break;
    case TBoxKind::kWarning: box.setIcon(QMessageBox::Warning); break;
    case TBoxKind::kError: box.setIcon(QMessageBox::Critical); break;
    case TBoxKind::kPlain: box.setIcon(QMessageBox::NoIcon); break;
    case TBoxKind::kAbout:
      if (!fIcon.isNull()) box.setIconPixmap(fIcon.pixmap(48, 48));
      break;
  }
  // Qt's own button texts are English; ours are set here.
  QPushButton* ok = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  QPushButton* cancel = nullptr;
  // kYesNo gives Yes and No; kYesNoCancel adds Cancel; kOkCancel gives OK and Cancel; every other
  // value gives OK alone. Escape goes to Cancel when there is one, else to OK, else to No.
  if (buttons == TButtons::kYesNo || buttons == TButtons::kYesNoCancel) {
    yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
    no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
  } else {
    ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  }
  if (buttons == TButtons::kOkCancel || buttons == TButtons::kYesNoCancel)
    cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(ok ? ok : yes);
  if (cancel) box.setEscapeButton(cancel);
  else if (ok) box.setEscapeButton(ok);
  else box.setEscapeButton(no);

  if (!items.isEmpty()) {
    // The list goes between the text and the buttons, a few lines high,
    // scrolling when there are more.
    auto* list = new QListWidget(&box);
    list->setObjectName(QStringLiteral("BoxList"));
    for (const QString& item : items) {
      auto* row = new QListWidgetItem(item, list);
      row->setToolTip(item);
    }
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    // At most eight rows are shown, and more scroll: with rows of 18 px and a 1 px frame, 20 items
    // give 8 × 18 + 2 + 2 = 148 px.
    const int rows = static_cast<int>(std::min<qsizetype>(items.size(), 8));
    list->setFixedHeight(list->sizeHintForRow(0) * rows + 2 * list->frameWidth() + 2);
    list->setMinimumWidth(420);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    // The list takes the button box's row, spanning from column 1 to the last column, and the
    // button box moves one row down with its old column and spans.
    const int at = grid != nullptr && buttonBox != nullptr ? grid->indexOf(buttonBox) : -1;
    if (at >= 0) {
      int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
      grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
      grid->removeWidget(buttonBox);
      grid->addWidget(list, row, 1, 1, std::max(1, grid->columnCount() - 1));
      grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
    } else {
      // Without a grid or a button box, the items join the text one per line, and the unused list
      // is deleted.
      const QByteArray all = (text + QLatin1Char('\r') + items.join(QLatin1Char('\r'))).toUtf8();
      box.setText(QString::fromStdString(
          tools::WithLineFeeds(std::string_view(all.constData(), static_cast<std::size_t>(all.size())))));
      delete list;
    }
  }

  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  // kClosed when no button was clicked or the clicked one is none of these.
  if (clicked == nullptr) return TAnswer::kClosed;
  if (clicked == ok) return TAnswer::kOk;
  if (clicked == yes) return TAnswer::kYes;
  if (clicked == no) return TAnswer::kNo;
  if (clicked == cancel) return TAnswer::kCancel;
  return TAnswer::kClosed;
}

bool TQtPrompts::Execute(TFileDialog& dialog) {
  QFileDialog dlg(fParent);
  dlg.setObjectName(dialog.name);
  if (!dialog.title.isEmpty()) dlg.setWindowTitle(dialog.title);
  const bool save = dialog.kind == TFileDialog::Kind::kSave;
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save)
    dlg.setFileMode(QFileDialog::AnyFile);
  else if (dialog.multiSelect)
    dlg.setFileMode(QFileDialog::ExistingFiles);
  else
    dlg.setFileMode(dialog.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !dialog.overwritePrompt);
  dlg.setOption(QFileDialog::ReadOnly, false);
  const QStringList filters = dialog.QtNameFilters();
  dlg.setNameFilters(filters);
  // filterIndex counts from 1; a value out of range leaves Qt's first filter selected.
  if (dialog.filterIndex >= 1 && dialog.filterIndex <= filters.size())
    dlg.selectNameFilter(filters[dialog.filterIndex - 1]);
  if (!dialog.defaultExt.isEmpty()) dlg.setDefaultSuffix(dialog.defaultExt);
  if (!dialog.folder.isEmpty()) dlg.setDirectory(dialog.folder);
  // Only the name part is preselected; the folder comes from dialog.folder.
  if (!dialog.fileName.isEmpty()) dlg.selectFile(QFileInfo(dialog.fileName).fileName());

  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty()) return false;
  dialog.files = chosen;
  dialog.fileName = chosen.first();
  dialog.folder = QFileInfo(dialog.fileName).absolutePath();
  // An unmatched filter gives indexOf -1, so 0, which is then raised to 1.
  dialog.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
  if (dialog.filterIndex < 1) dialog.filterIndex = 1;
  return true;
}

}  // namespace quelda::app
