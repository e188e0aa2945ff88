/*
 * Lays out the utilities page as a four-column grid and wires its buttons to their actions.
 * Appending and decoy files are registered with AddAction and started with RunJob, so they stay
 * disabled while any job of the window runs, and their outcome is shown when the job ends. The
 * random number and browse buttons stay usable throughout. The two browse buttons fill their boxes
 * through file dialogs that remember the last choice, and the tools button gets its menu from
 * AttachToolsMenu.
 */
#include "app/UtilsPage.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>

#include "app/Text.h"
#include "app/ToolsMenu.h"
#include "app/Widgets.h"
#include "tools/Platform.h"
#include "tools/Utilities.h"

namespace quelda::app {
namespace {

// The text goes to the tools' integer parser as UTF-8 bytes.
std::int32_t IntegerOf(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return tools::StrToInt(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

QString FileNameOf(const QLineEdit* box) {
  QString name = box->text();
  // Only a matching pair is stripped: a box holding C:/a b inside double quotes yields C:/a b,
  // while a single quote character on its own is kept.
  if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
    name = name.mid(1, name.size() - 2);
  // An existing folder gains a trailing slash, so /tmp becomes /tmp/; an empty box stays empty.
  if (!name.isEmpty() && !name.endsWith(QLatin1Char('/')) && QFileInfo(name).isDir())
    name += QLatin1Char('/');
  return name;
}

TUtilsPage::TUtilsPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabUtils"), QStringLiteral("工具"), QStringLiteral("一些好用的工具"),
                parent) {
  // Four columns: a label, the box, its browse button, the action.
  auto* grid = new QGridLayout;
  // Only the box column stretches with the page.
  grid->setColumnStretch(1, 1);
  grid->setVerticalSpacing(4);

  // Append one file to another.
  grid->addWidget(MakeLabel(Body(), "Label8", QStringLiteral("文件路径")), 0, 0, 1, 4);
  // Both file boxes start out holding their tooltip text.
  fSource = MakeEdit(Body(), QStringLiteral("AppendSourceEdit"), QStringLiteral("添加此文件"));
  fSource->setText(QStringLiteral("添加此文件"));
  fSource->setAccessibleName(QStringLiteral("添加此文件"));
  fSourceBrowse =
      MakeBrowseButton(Body(), QStringLiteral("AppendSourceBrowseBtn"), QStringLiteral("选择添加的文件"));
  fTarget = MakeEdit(Body(), QStringLiteral("AppendTargetEdit"), QStringLiteral("清除此文件"));
  fTarget->setText(QStringLiteral("清除此文件"));
  fTarget->setAccessibleName(QStringLiteral("清除此文件"));
  fTargetBrowse =
      MakeBrowseButton(Body(), QStringLiteral("AppendTargetBrowseBtn"), QStringLiteral("选择接收的文件"));
  fAppend = MakeNamed<QPushButton>(Body(), QStringLiteral("Button3"), QStringLiteral("下一步(&G)"));
  // The file boxes span columns 0 and 1, since these rows have no label column.
  grid->addWidget(fSource, 1, 0, 1, 2);
  grid->addWidget(fSourceBrowse, 1, 2);
  grid->addWidget(fTarget, 2, 0, 1, 2);
  grid->addWidget(fTargetBrowse, 2, 2);
  grid->addWidget(fAppend, 2, 3);

  // Decoy file.
  grid->addWidget(MakeLabel(Body(), "Label7", QStringLiteral("生成陷阱文件")), 3, 0);
  fDecoySize = MakeEdit(Body(), QStringLiteral("DecoyEdit"));
  fDecoySize->setText(QStringLiteral("100000"));
  auto* maxLabel = MakeLabel(Body(), "Label3", QStringLiteral("最大字节:"));
  maxLabel->setBuddy(fDecoySize);
  fDecoySize->setAccessibleName(maxLabel->text());
  auto* decoyRow = new QHBoxLayout;
  decoyRow->addWidget(maxLabel);
  decoyRow->addWidget(fDecoySize, 1);
  grid->addLayout(decoyRow, 3, 1, 1, 2);
  fDecoy = MakeNamed<QPushButton>(Body(), QStringLiteral("BtnDecoy"), QStringLiteral("创建(&C)"));
  grid->addWidget(fDecoy, 3, 3);

  // Random number.
  fRandom = MakeEdit(Body(), QStringLiteral("RandomEdit"));
  fRandomBtn = MakeNamed<QPushButton>(Body(), QStringLiteral("SecureRandomBtn"), QStringLiteral("创建(&C)"));
  // AddRow also makes the label's text the box's accessible name.
  AddRow(grid, 4, QStringLiteral("随机数字生成器"), fRandom)->setObjectName(QStringLiteral("Label6"));
  grid->addWidget(fRandomBtn, 4, 3);

  // The tools menu's button; its menu comes from outside.
  fToolsBtn = new QToolButton(Body());
  fToolsBtn->setObjectName(QStringLiteral("ToolsBtn"));
  fToolsBtn->setText(QStringLiteral("工具(&T)"));
  fToolsBtn->setPopupMode(QToolButton::InstantPopup);
  fToolsBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AttachToolsMenu(fToolsBtn, context);
  AddRow(grid, 5, QStringLiteral("各种工具"), fToolsBtn)->setObjectName(QStringLiteral("Label5"));
  // AddRow stretched the button over columns 1 and 2; placing it again in column 1 alone,
  // left-aligned, lets it keep its own width.
  grid->removeWidget(fToolsBtn);
  grid->addWidget(fToolsBtn, 5, 1, Qt::AlignLeft);

  BodyLayout()->addLayout(grid);
  // The job panel sits under the grid, and the stretch keeps both at the top.
  MakeJobPanel(BodyLayout());
  BodyLayout()->addStretch(1);

  SetTabOrder({fSource, fSourceBrowse, fTarget, fTargetBrowse, fAppend,
               fDecoySize, fDecoy, fRandom, fRandomBtn, fToolsBtn, JobPanel()->CancelButton()});

  fSourceDialog.name = QStringLiteral("AppendSourceDlg");
  fSourceDialog.mustExist = true;
  fTargetDialog.name = QStringLiteral("AppendTargetDlg");
  fTargetDialog.mustExist = true;

  AddAction(fAppend);
  AddAction(fDecoy);
  OnClick(fSourceBrowse, [this] { AppendSourceBrowseClick(); });
  OnClick(fTargetBrowse, [this] { AppendTargetBrowseClick(); });
  OnClick(fAppend, [this] { AppendClicked(); });
  OnClick(fDecoy, [this] { BtnDecoyClick(); });
  OnClick(fRandomBtn, [this] { SecureRandomBtnClick(); });
}

void TUtilsPage::AppendSourceBrowseClick() {
  // The dialog opens on what the box holds now, cleaned by FileNameOf; the box changes only when a
  // file is chosen.
  fSourceDialog.fileName = FileNameOf(fSource);
  if (Context().Prompts().Choose(fSourceDialog)) fSource->setText(fSourceDialog.fileName);
}

void TUtilsPage::AppendTargetBrowseClick() {
  fTargetDialog.fileName = FileNameOf(fTarget);
  if (Context().Prompts().Choose(fTargetDialog)) fTarget->setText(fTargetDialog.fileName);
}

void TUtilsPage::AppendClicked() {
  // The names are copied into the job's closure, so later edits to the boxes do not reach a
  // running job.
  const std::string target = FileNameOf(fTarget).toStdString();
  const std::string source = FileNameOf(fSource).toStdString();
  RunJob<tools::Outcome>(
      [target, source](const tools::JobControl& control) {
        return tools::AppendFile(target, source, control);
      },
      [this](tools::Outcome& r) { Show(r); });
}

void TUtilsPage::BtnDecoyClick() {
  // An empty box does nothing; a text that IntegerOf turns into zero or less gets the message box,
  // and no dialog opens.
  if (fDecoySize->text().isEmpty()) return;
  if (IntegerOf(fDecoySize->text()) <= 0) {
    Context().Prompts().Box(TBoxKind::kPlain, FromUtf8(tools::kDecoyCountInvalidCaption),
                            FromUtf8(tools::kDecoyCountInvalid), TButtons::kOk);
    return;
  }
  // The save dialog is the context's shared one, which the tools menu's save command also uses.
  TFileDialog& dialog = Context().SaveTextDialog;
  if (!Context().Prompts().Choose(dialog)) return;
  // The count is read again from the box after the dialog closes.
  const std::int64_t count = IntegerOf(fDecoySize->text());
  const std::string file = dialog.fileName.toStdString();
  RunJob<tools::Outcome>(
      [file, count](const tools::JobControl& control) { return tools::MakeDecoyFile(file, count, control); },
      // An existing file left alone has no text: nothing to say.
      [this](tools::Outcome& r) {
        // A refusal is shown in a plain box under the same caption as an invalid count.
        Show(r, TShowAs().RefusalIn(TBoxKind::kPlain, FromUtf8(tools::kDecoyCountInvalidCaption)));
      });
}

void TUtilsPage::SecureRandomBtnClick() {
  fRandom->clear();
  fRandom->setText(QString::number(tools::TimeStampRandom()));
}

}  // namespace quelda::app
