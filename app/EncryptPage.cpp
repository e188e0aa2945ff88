/*
 * Builds the encryption page and wires it. The browse buttons fill the name boxes from the shared
 * open and save dialogs. Passphrase edits, cipher changes and the age box all re-rate the
 * passphrase. Both action buttons go through Run, which packs the boxes into a shared job for the
 * page's job runner, and FocusAfterRefusal puts the caret in the box a refusal names.
 */
#include "app/EncryptPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Widgets.h"
#include "tools/Encryption.h"
#include "tools/Strength.h"

namespace quelda::app {

TEncryptPage::TEncryptPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabEncrypt"), QStringLiteral("加密／解密文件"),
                QStringLiteral("请选择输入／输出文件"), parent) {
  fGroup = new QGroupBox(QStringLiteral("保护文件加密法"), Body());
  fGroup->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(fGroup);
  grid->setColumnStretch(1, 1);
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setVerticalSpacing(3);  // room for the strength meter at the minimum size

  fAlgorithm = MakeList(fGroup, QStringLiteral("CAlgorithmCBx"), QStringLiteral("选择待使用的安全算法"));
  AddRow(grid, 0, QStringLiteral("选择算法:"), fAlgorithm);

  fInFile = MakeEdit(fGroup, QStringLiteral("CInFileBox"), QStringLiteral("选择待生成为加密文件的源文件"));
  fInBrowse = MakeBrowseButton(fGroup, QStringLiteral("CInBrowseBtn"), QStringLiteral("选择输入文件"));
  AddRow(grid, 1, QStringLiteral("选择输入文件:"), fInFile, fInBrowse);

  fOutFile = MakeEdit(fGroup, QStringLiteral("COutFileBox"), QStringLiteral("为待生成的加密文件选择文件名"));
  fOutBrowse = MakeBrowseButton(fGroup, QStringLiteral("COutBrowseBtn"), QStringLiteral("选择输出文件"));
  AddRow(grid, 2, QStringLiteral("选择输出文件:"), fOutFile, fOutBrowse);

  fPassphrase = MakeEdit(fGroup, QStringLiteral("CPassphraseBox"), QStringLiteral("输入与加密文件关联的密码"));
  MaskWithAsterisks(fPassphrase);
  // The long label stands over its box, so the boxes above keep their width.
  QLabel* passLabel = AddRow(grid, 3, QStringLiteral("输入密码短语／密码(可选):"), fPassphrase);
  // AddRow placed the label and the box side by side in row 3; both are taken out, the label goes
  // back across all three columns, and the box goes into row 4 below it.
  grid->removeWidget(passLabel);
  grid->removeWidget(fPassphrase);
  grid->addWidget(passLabel, 3, 0, 1, 3);
  // The strength meter sits right under the box, in a smaller type, so the
  // page keeps fitting the window's minimum size.
  auto* passphraseAndMeter = new QVBoxLayout;
  // Zero spacing keeps the meter directly against the box.
  passphraseAndMeter->setSpacing(0);
  passphraseAndMeter->addWidget(fPassphrase);
  grid->addLayout(passphraseAndMeter, 4, 0, 1, 3);

  // How long one graphics card would take to guess the passphrase, for the
  // format and cipher chosen; it only informs.
  fStrength = new QLabel(fGroup);
  fStrength->setObjectName(QStringLiteral("CStrengthLabel"));
  fStrength->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // never widens the page
  QFont small = fStrength->font();
  // The application's font is set in pixels, where it has no point size.
  if (small.pixelSize() > 0)
    small.setPixelSize(std::max(1, small.pixelSize() * 85 / 100));
  else
    small.setPointSizeF(small.pointSizeF() * 0.85);
  fStrength->setFont(small);
  passphraseAndMeter->addWidget(fStrength);

  fShow = MakeNamed<QCheckBox>(fGroup, QStringLiteral("CheckBox1"), QStringLiteral("显示密码"));
  // Encrypts to the age format instead of the legacy one; decryption tells
  // the two apart by the file's header.
  fAgeFormat = MakeNamed<QCheckBox>(fGroup, QStringLiteral("CAgeFormatBox"), QStringLiteral("age 格式"));
  fAgeFormat->setToolTip(
      QStringLiteral("加密为 age 格式：密码短语经 scrypt 加固，文件带完整性校验，"
                     "可用 age 工具解密；不选则为传统格式，使用上面选择的算法"));
  fEncrypt = MakeNamed<QPushButton>(fGroup, QStringLiteral("CEncryptBtn"), QStringLiteral("加密(&E)"));
  fDecrypt = MakeNamed<QPushButton>(fGroup, QStringLiteral("CDecryptBtn"), QStringLiteral("解密(&D)"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fShow);
  buttons->addWidget(fAgeFormat);
  buttons->addStretch(1);
  buttons->addWidget(fEncrypt);
  buttons->addWidget(fDecrypt);
  grid->addLayout(buttons, 5, 0, 1, 3);

  BodyLayout()->addWidget(fGroup);
  MakeJobPanel(BodyLayout());
  BodyLayout()->addStretch(1);

  // The action buttons come before the two check boxes in the tab order, though the check boxes
  // come first on screen.
  SetTabOrder({fAlgorithm, fInFile, fInBrowse, fOutFile, fOutBrowse, fPassphrase, fEncrypt, fDecrypt, fShow,
               fAgeFormat, JobPanel()->CancelButton()});

  AddAction(fEncrypt);
  AddAction(fDecrypt);
  OnClick(fInBrowse, [this] { CInBrowseBtnClick(); });
  OnClick(fOutBrowse, [this] { COutBrowseBtnClick(); });
  OnClick(fShow, [this] { ShowPassphraseToggled(); });
  OnClick(fEncrypt, [this] { CEncryptBtnClick(); });
  OnClick(fDecrypt, [this] { CDecryptBtnClick(); });
  // All three triggers call ShowStrength, so the meter follows every edit, cipher change and
  // format toggle; SetAgeWorkFactor calls it as well.
  connect(fPassphrase, &QLineEdit::textChanged, this, [this] { ShowStrength(); });
  connect(fAlgorithm, &QComboBox::currentTextChanged, this, [this] { ShowStrength(); });
  connect(fAgeFormat, &QCheckBox::toggled, this, [this] { ShowStrength(); });
}

void TEncryptPage::ShowStrength() {
  // An emptied box clears both the text and the tooltip, so no rating of an earlier passphrase
  // stays under it.
  if (fPassphrase->text().isEmpty()) {
    fStrength->clear();
    fStrength->setToolTip({});
    return;
  }
  // The UTF-8 bytes go to RatePassphrase as a view and are zero-filled right after, so the rating
  // must not keep that view.
  QByteArray passphrase = fPassphrase->text().toUtf8();
  const tools::Strength strength = tools::RatePassphrase(
      std::string_view(passphrase.constData(), static_cast<std::size_t>(passphrase.size())),
      {fAgeFormat->isChecked(), fAlgorithm->currentText().toStdString(), fAgeWorkFactor});
  passphrase.fill('\0');
  fStrength->setText(QString::fromStdString(strength.text));
  // The tooltip carries the whole text, because the label's ignored width policy can cut it.
  fStrength->setToolTip(fStrength->text());
}

void TEncryptPage::CInBrowseBtnClick() {
  if (Context().Prompts().Choose(Context().OpenDlg)) fInFile->setText(Context().OpenDlg.fileName);
}

void TEncryptPage::COutBrowseBtnClick() {
  if (Context().Prompts().Choose(Context().SaveDlg)) fOutFile->setText(Context().SaveDlg.fileName);
}

void TEncryptPage::PlaceInput(const std::string& name) { SetExactName(fInFile, name); }

void TEncryptPage::ShowPassphraseToggled() {
  fPassphrase->setEchoMode(fShow->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TEncryptPage::CEncryptBtnClick() { Run(Direction::kEncrypt); }
void TEncryptPage::CDecryptBtnClick() { Run(Direction::kDecrypt); }

void TEncryptPage::Run(Direction direction) {
  // Shared so the worker closure can hold the job after Run returns.
  auto job = std::make_shared<tools::CryptJob>();
  job->cipher = fAlgorithm->currentText().toStdString();
  // Names are read as exact bytes, so a name set by PlaceInput reaches the job as it was placed.
  job->input = ExactNameOf(fInFile);
  job->output = ExactNameOf(fOutFile);
  QByteArray passphrase = fPassphrase->text().toUtf8();
  // Order matters: the job's passphrase is taken from the bytes before they are zero-filled.
  job->passphrase = std::string_view(passphrase.constData(), static_cast<std::size_t>(passphrase.size()));
  passphrase.fill('\0');

  // The format and work factor are read here on the GUI thread and captured by value, so a later
  // change on the page does not affect a running job.
  const bool age = fAgeFormat->isChecked();
  const tools::AgeOptions ageOptions{false, fAgeWorkFactor};
  RunJob<tools::Outcome>(
      [job, direction, age, ageOptions](const tools::JobControl& control) {
        // Decryption ignores the age box; encryption uses the age writer only when it was checked.
        if (direction == Direction::kDecrypt) return tools::DecryptFile(*job, control);
        return age ? tools::EncryptAgeFile(*job, ageOptions, control) : tools::EncryptFile(*job, control);
      },
      [this](tools::Outcome& outcome) { Show(outcome, TShowAs().WithSuccess()); });
}

// Only missing names and an output equal to the input move the focus; in the same-name case the
// output's text is selected, so typing replaces it.
void TEncryptPage::FocusAfterRefusal(tools::Status status) {
  switch (status) {
    case tools::Status::kNoInputName:
      fInFile->setFocus();
      break;
    case tools::Status::kNoOutputName:
      fOutFile->setFocus();
      break;
    case tools::Status::kSameName:
      fOutFile->setFocus();
      fOutFile->selectAll();
      break;
    default:
      break;
  }
}

}  // namespace quelda::app
