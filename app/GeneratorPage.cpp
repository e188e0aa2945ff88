/*
 * Builds the password generator page. The three radio buttons set fClass and the spin box gives
 * the length; the buttons generate into the edit box, reverse its text, copy it through the secret
 * clipboard, or save it through the shared text save dialog. Each result goes through the page's
 * Show.
 */
#include "app/GeneratorPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "app/Widgets.h"

namespace quelda::app {

TGeneratorPage::TGeneratorPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabGenerator"), QStringLiteral("随机密码生成器"),
                QStringLiteral("系用以增强安全性"), parent) {
  auto* group = new QGroupBox(QStringLiteral("生成密码"), Body());
  group->setObjectName(QStringLiteral("GroupBox2"));
  auto* grid = new QGridLayout(group);
  grid->setColumnStretch(1, 1);
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setVerticalSpacing(4);

  auto* options = new QGroupBox(QStringLiteral("选项"), group);
  options->setObjectName(QStringLiteral("gbOpt"));
  // Named by its own caption: a frame inside a frame is otherwise announced
  // by the outer one's.
  options->setAccessibleName(options->title());
  fDigits = MakeNamed<QRadioButton>(options, QStringLiteral("optN"), QStringLiteral("仅数字"));
  fLetters = MakeNamed<QRadioButton>(options, QStringLiteral("optL"), QStringLiteral("仅字母"));
  fBoth = MakeNamed<QRadioButton>(options, QStringLiteral("optNL"), QStringLiteral("数字或字母"));
  // Checked to match fClass's initial kLetters; its toggled signal is connected only further down,
  // so here the two are kept in step by hand.
  fLetters->setChecked(true);
  auto* optionRow = new QHBoxLayout(options);
  optionRow->setContentsMargins(8, 2, 8, 4);
  optionRow->addWidget(fDigits);
  optionRow->addWidget(fLetters);
  optionRow->addWidget(fBoth);
  optionRow->addStretch(1);
  grid->addWidget(options, 0, 0, 1, 3);

  fPassword = MakeEdit(group, QStringLiteral("Edit1"), QStringLiteral("生成待使用的密码"));
  fSave = new QToolButton(group);
  fSave->setObjectName(QStringLiteral("SaveBtn"));
  fSave->setAutoRaise(true);
  fSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  fSave->setAccessibleName(QStringLiteral("保存"));
  fSave->setToolTip(QStringLiteral("保存"));
  AddRow(grid, 1, QStringLiteral("生成随机密码:"), fPassword, fSave)->setObjectName(QStringLiteral("Label1"));

  fLength = MakeSpinEdit(group, QStringLiteral("SpinEdit1"), tools::kMinPasswordLength,
                         tools::kMaxPasswordLength, tools::kDefaultPasswordLength);
  auto* lengthLabel = AddRow(grid, 2, QStringLiteral("字符数目:"), fLength);
  lengthLabel->setObjectName(QStringLiteral("Label4"));
  // The spin box is taken out of AddRow's cell and re-added left-aligned, so it keeps its own
  // width instead of filling the stretching column 1.
  grid->removeWidget(fLength);
  grid->addWidget(fLength, 2, 1, Qt::AlignLeft);

  fGenerate = MakeNamed<QPushButton>(group, QStringLiteral("RPasswBtn"), QStringLiteral("生成(&G)"));
  fReverse = MakeNamed<QPushButton>(group, QStringLiteral("ReverseBtn"), QStringLiteral("反向(&R)"));
  fCopy = MakeNamed<QPushButton>(group, QStringLiteral("CopyBtn"), QStringLiteral("复制(&C)"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fGenerate);
  buttons->addWidget(fReverse);
  buttons->addWidget(fCopy);
  grid->addLayout(buttons, 3, 0, 1, 3);

  BodyLayout()->addWidget(group);
  BodyLayout()->addStretch(1);

  SetTabOrder({fDigits, fPassword, fSave, fLength, fGenerate, fReverse, fCopy});

  // A button chosen by mouse or arrow keys sets the class.
  connect(fDigits, &QRadioButton::toggled, this, [this](bool on) {
    // Each handler acts only for the button turned on; the toggled(false) from the button turned
    // off is ignored, so fClass is set once per change.
    if (on) DigitsChosen();
  });
  connect(fLetters, &QRadioButton::toggled, this, [this](bool on) {
    if (on) LettersChosen();
  });
  connect(fBoth, &QRadioButton::toggled, this, [this](bool on) {
    if (on) DigitsOrLettersChosen();
  });
  OnClick(fGenerate, [this] { RPasswBtnClick(); });
  OnClick(fReverse, [this] { ReverseBtnClick(); });
  OnClick(fCopy, [this] { CopyBtnClick(); });
  OnClick(fSave, [this] { SaveBtnClick(); });
  fSecretClipboard = new TSecretClipboard(this);
}

void TGeneratorPage::RPasswBtnClick() {
  // fClass, not the radio buttons' states, decides the class.
  const tools::Result<std::string> r = tools::GeneratePassword(SpinEditValue(fLength), fClass);
  // The box changes only on success; Show then reports any refusal or failure text.
  if (r.Ok()) fPassword->setText(QString::fromStdString(r.value));
  Show(r);
}

void TGeneratorPage::ReverseBtnClick() {
  // Works on whatever the box holds, whether a generated password or typed text.
  fPassword->setText(QString::fromStdString(tools::ReverseString(fPassword->text().toStdString())));
}

void TGeneratorPage::CopyBtnClick() {
  // Selecting everything first copies the whole password whatever part was selected; an empty box
  // has no selection, so nothing is copied.
  fPassword->selectAll();
  if (fPassword->hasSelectedText()) fSecretClipboard->Copy(fPassword->selectedText());  // as copy() would
}

void TGeneratorPage::SaveBtnClick() {
  TFileDialog& dialog = Context().SaveTextDialog;
  // A cancelled dialog returns before anything is written.
  if (!Context().Prompts().Choose(dialog)) return;
  Show(tools::SavePassword(dialog.fileName.toStdString(), fPassword->text().toStdString()));
}

}  // namespace quelda::app
