#include "app/HashPage.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "app/Widgets.h"
#include "tools/FileHash.h"

namespace quelda::app {

THashPage::THashPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabHash"), QStringLiteral("创建文件哈希"), QStringLiteral("选择测试文件"),
                parent) {
  fGroup = new QGroupBox(QStringLiteral("创建文件哈希"), Body());
  fGroup->setObjectName(QStringLiteral("HashGrp"));
  auto* grid = new QGridLayout(fGroup);
  grid->setColumnStretch(1, 1);
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setVerticalSpacing(4);

  fInFile = MakeEdit(fGroup, QStringLiteral("HInFileBox"));
  fInBrowse = MakeBrowseButton(fGroup, QStringLiteral("HInBrowseBtn"), QStringLiteral("选择文件"));
  AddRow(grid, 0, QStringLiteral("文件:"), fInFile, fInBrowse);

  fAlgorithm = MakeList(fGroup, QStringLiteral("HAlgorithmCBx"));
  AddRow(grid, 1, QStringLiteral("算法:"), fAlgorithm);

  fOutput = MakeEdit(fGroup, QStringLiteral("HOutputBox"));
  fOutput->setReadOnly(true);
  AddRow(grid, 2, QStringLiteral("导出:"), fOutput);

  fHash = MakeNamed<QPushButton>(fGroup, QStringLiteral("HHashBtn"), QStringLiteral("哈希(&H)"));
  fCopy = MakeNamed<QPushButton>(fGroup, QStringLiteral("HCopyBtn"), QStringLiteral("复制(&C)"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fHash);
  buttons->addWidget(fCopy);
  grid->addLayout(buttons, 3, 0, 1, 3);

  BodyLayout()->addWidget(fGroup);
  MakeJobPanel(BodyLayout());
  BodyLayout()->addStretch(1);

  SetTabOrder({fInFile, fInBrowse, fAlgorithm, fOutput, fHash, fCopy, JobPanel()->CancelButton()});

  AddAction(fHash);
  OnClick(fInBrowse, [this] { HInBrowseBtnClick(); });
  OnClick(fHash, [this] { HHashBtnClick(); });
  OnClick(fCopy, [this] { HCopyBtnClick(); });
}

void THashPage::HInBrowseBtnClick() {
  if (Context().Prompts().Execute(Context().OpenDlg)) fInFile->setText(Context().OpenDlg.fileName);
}

void THashPage::HHashBtnClick() {
  const std::string algorithm = fAlgorithm->currentText().toStdString();
  const std::string file = ExactNameOf(fInFile);
  RunJob<tools::Result<std::string>>(
      [algorithm, file](const tools::JobControl& control) {
        return tools::HashFile(algorithm, file, control);
      },
      [this, file](tools::Result<std::string>& r) {
        // A digest is never shown beside another file's name.
        if (r.Ok() && ExactNameOf(fInFile) == file) {
          fOutput->setText(QString::fromStdString(r.value));
          fOutput->setCursorPosition(0);
        }
        Show(r);
      });
}

void THashPage::PlaceFile(const std::string& name) {
  SetExactName(fInFile, name);
  fOutput->clear();
  if (!Context().Runner().IsBusy()) HHashBtnClick();
}

void THashPage::FocusAfterRefusal(tools::Status status) {
  if (status == tools::Status::kNoInputName) fInFile->setFocus();
}

void THashPage::HCopyBtnClick() {
  fOutput->selectAll();
  fOutput->copy();
}

}  // namespace quelda::app
