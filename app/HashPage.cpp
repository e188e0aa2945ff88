/*
 * Builds the hash page and runs its two kinds of work on the shared job runner: hashing the chosen
 * file into the read-only output box, and a check in one of three modes chosen in fMode (an
 * expected digest, another file or a checksum file). ClearVerdict bumps fInputsVersion on every
 * input change, which lets a finished job tell whether the inputs it ran with are still the ones
 * on the page; a stale result shows no verdict. Refusals go through ShowCheck, which tells
 * FocusAfterRefusal which box to focus.
 */
#include "app/HashPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>

#include "app/Widgets.h"
#include "tools/Checksum.h"
#include "tools/FileHash.h"

namespace quelda::app {
namespace {

// kGood and kBad also colour the verdict text, and failing rows in the list use kBad.
const QColor kGood(27, 127, 50);
const QColor kBad(198, 40, 40);
const QColor kUnreadable(214, 110, 0);

// A check mark on a green disc, a cross on a red one, or "!" on an orange
// one, drawn, so no font has to have the glyphs.
QPixmap Mark(tools::FileVerdict verdict, int size) {
  const qreal ratio = 2;  // sharp on screens with twice the pixels
  // Drawn at twice the size with a device pixel ratio of 2, so a 16-pixel mark is a 32 by 32
  // pixmap that lays out as 16 by 16.
  QPixmap pm(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(verdict == tools::FileVerdict::kOk       ? kGood
             : verdict == tools::FileVerdict::kFailed ? kBad
                                                      : kUnreadable);
  // Inset by half a pixel so the antialiased edge is not clipped at the pixmap's border.
  p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
  // The pen width and every point are fractions of size, so the glyph scales with it; at 16 pixels
  // the pen is about 2 pixels wide.
  QPen pen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  switch (verdict) {
    case tools::FileVerdict::kOk:
      p.drawPolyline(
          QPolygonF({QPointF(s * 0.27, s * 0.52), QPointF(s * 0.44, s * 0.69), QPointF(s * 0.74, s * 0.33)}));
      break;
    case tools::FileVerdict::kFailed:
      p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
      p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
      break;
    case tools::FileVerdict::kUnreadable:
      p.drawLine(QPointF(s * 0.5, s * 0.25), QPointF(s * 0.5, s * 0.56));
      p.drawPoint(QPointF(s * 0.5, s * 0.75));
      break;
  }
  return pm;
}

// The text of a checked file in the list.
QString ItemText(const tools::CheckedFile& file) {
  const QString name = QString::fromStdString(file.shown);
  switch (file.verdict) {
    case tools::FileVerdict::kOk: return name + QStringLiteral(": 通过");
    case tools::FileVerdict::kFailed: return name + QStringLiteral(": 不一致");
    case tools::FileVerdict::kUnreadable: break;
  }
  // kUnreadable falls out of the switch to here, and the file's reason is appended in brackets.
  return name + QStringLiteral(": 无法读取（") + QString::fromStdString(file.reason) + QStringLiteral("）");
}

}  // namespace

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
  // Read-only: only a finished hash or check writes it, and HCopyBtnClick copies from it.
  fOutput->setReadOnly(true);
  AddRow(grid, 2, QStringLiteral("导出:"), fOutput);

  fHash = MakeNamed<QPushButton>(fGroup, QStringLiteral("HHashBtn"), QStringLiteral("哈希(&H)"));
  fCopy = MakeNamed<QPushButton>(fGroup, QStringLiteral("HCopyBtn"), QStringLiteral("复制(&C)"));
  // The checks: the mode, its input (one box per mode) and a browse button.
  fMode = MakeList(fGroup, QStringLiteral("HVerifyModeCBx"));
  // The item order must follow VerifyMode, because ModeChanged and VerifyClick cast the index to
  // it, and the stacked boxes below are added in the same order.
  fMode->addItems({QStringLiteral("期望值"), QStringLiteral("另一文件"), QStringLiteral("校验文件")});
  fMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  fVerifyInputs = new QStackedWidget(fGroup);
  fExpected = MakeEdit(fVerifyInputs, QStringLiteral("HExpectBox"));
  fExpected->setAccessibleName(QStringLiteral("期望值"));
  fExpected->setPlaceholderText(QStringLiteral("期望的哈希值，可带 $"));
  fOtherFile = MakeEdit(fVerifyInputs, QStringLiteral("HOtherFileBox"));
  fOtherFile->setAccessibleName(QStringLiteral("另一文件"));
  fOtherFile->setPlaceholderText(QStringLiteral("与上面的文件比较"));
  fChecksumFile = MakeEdit(fVerifyInputs, QStringLiteral("HSumFileBox"));
  fChecksumFile->setAccessibleName(QStringLiteral("校验文件"));
  fChecksumFile->setPlaceholderText(QStringLiteral("列有哈希值的校验文件"));
  // Pages 0, 1 and 2 of the stack line up with the mode list's items, so one index serves both.
  for (QLineEdit* edit : {fExpected, fOtherFile, fChecksumFile}) fVerifyInputs->addWidget(edit);
  fVerifyBrowse =
      MakeBrowseButton(fGroup, QStringLiteral("HVerifyBrowseBtn"), QStringLiteral("选择另一文件"));
  auto* verifyRow = new QHBoxLayout;
  verifyRow->addWidget(fMode);
  verifyRow->addWidget(fVerifyInputs, 1);
  auto* verifyLabel = new QLabel(QStringLiteral("校验:"), fGroup);
  verifyLabel->setBuddy(fMode);
  fMode->setAccessibleName(verifyLabel->text());
  grid->addWidget(verifyLabel, 3, 0);
  grid->addLayout(verifyRow, 3, 1);
  grid->addWidget(fVerifyBrowse, 3, 2);

  fVerify = MakeNamed<QPushButton>(fGroup, QStringLiteral("HVerifyBtn"), QStringLiteral("校验(&V)"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fVerify);
  buttons->addWidget(fHash);
  buttons->addWidget(fCopy);
  grid->addLayout(buttons, 4, 0, 1, 3);

  BodyLayout()->addWidget(fGroup);

  // The verdict and the job panel share one row: progress while a job of
  // this page runs, its verdict afterwards.
  fVerdict = new QWidget(Body());
  fVerdict->setObjectName(QStringLiteral("HVerdict"));
  auto* verdictRow = new QHBoxLayout(fVerdict);
  verdictRow->setContentsMargins(2, 0, 0, 0);
  fVerdictMark = new QLabel(fVerdict);
  fVerdictMark->setObjectName(QStringLiteral("HVerdictMark"));
  fVerdictText = new QLabel(fVerdict);
  fVerdictText->setObjectName(QStringLiteral("HVerdictLbl"));
  fVerdictText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long verdict is cut at the page's edge (its tooltip has it whole)
  // rather than widening the page beyond the window.
  fVerdictText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont bold = fVerdictText->font();
  bold.setBold(true);
  fVerdictText->setFont(bold);
  verdictRow->addWidget(fVerdictMark);
  verdictRow->addWidget(fVerdictText, 1);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(fVerdict, 1);
  auto* results = new QVBoxLayout;
  results->setSpacing(2);
  results->addLayout(statusRow);
  // Stretch 1 gives the results column the spare height below the group.
  BodyLayout()->addLayout(results, 1);
  TJobPanel* panel = MakeJobPanel(statusRow);
  QSizePolicy policy = panel->sizePolicy();
  // With retain-size off, a hidden panel gives its width back to the verdict.
  policy.setRetainSizeWhenHidden(false);
  panel->setSizePolicy(policy);
  // While this page's job runs the list below is hidden, so the panel,
  // taller than the verdict, moves nothing in sight.
  connect(&Context().Runner(), &TJobRunner::busyChanged, this,
          [this](bool busy) { fVerdict->setVisible(!(busy && Context().Runner().Owner() == this)); });

  // A checksum file's files, each with its mark; shown after such a check,
  // in the room below that is empty otherwise.
  auto* resultsArea = new QWidget(Body());
  auto* resultsLayout = new QVBoxLayout(resultsArea);
  resultsLayout->setContentsMargins(0, 0, 0, 0);
  fResults = new QListWidget(resultsArea);
  fResults->setObjectName(QStringLiteral("HVerifyList"));
  fResults->setAccessibleName(QStringLiteral("校验结果"));
  fResults->setIconSize(QSize(14, 14));
  fResults->setUniformItemSizes(true);
  // Hidden until a checksum-file check has files to list; ClearVerdict hides it again.
  fResults->hide();
  resultsLayout->addWidget(fResults);
  results->addWidget(resultsArea, 1);

  SetTabOrder({fInFile, fInBrowse, fAlgorithm, fOutput, fMode, fExpected, fOtherFile, fChecksumFile,
               fVerifyBrowse, fVerify, fHash, fCopy, panel->CancelButton(), fResults});

  AddAction(fHash);
  AddAction(fVerify);
  OnClick(fInBrowse, [this] { HInBrowseBtnClick(); });
  OnClick(fHash, [this] { HHashBtnClick(); });
  OnClick(fCopy, [this] { HCopyBtnClick(); });
  OnClick(fVerify, [this] { VerifyClick(); });
  OnClick(fVerifyBrowse, [this] { VerifyBrowseClick(); });
  connect(fMode, &QComboBox::currentIndexChanged, this, &THashPage::ModeChanged);
  // A change of the file, of any check input or (below) of the algorithm clears the verdict and
  // bumps fInputsVersion, so a job started before the change shows no verdict.
  for (QLineEdit* edit : {fInFile, fExpected, fOtherFile, fChecksumFile})
    connect(edit, &QLineEdit::textChanged, this, &THashPage::ClearVerdict);
  // Enter in a check's box runs the check.
  for (QLineEdit* edit : {fExpected, fOtherFile, fChecksumFile})
    connect(edit, &QLineEdit::returnPressed, this, [this] {
      // Goes through the button only while it is enabled, so Enter follows the button's enabled
      // state.
      if (fVerify->isEnabled()) fVerify->click();
    });
  connect(fAlgorithm, &QComboBox::currentIndexChanged, this, &THashPage::ClearVerdict);
  // Called once by hand, because the items were added before the connection existed; it sets the
  // stack page, the browse button and its name for the first mode.
  ModeChanged();
}

void THashPage::HInBrowseBtnClick() {
  if (Context().Prompts().Choose(Context().OpenDlg)) fInFile->setText(Context().OpenDlg.fileName);
}

void THashPage::HHashBtnClick() {
  // Cleared first, so an older check's verdict never stands beside a new digest.
  ClearVerdict();
  const std::string algorithm = fAlgorithm->currentText().toStdString();
  // Captured by value both for the worker and for the completion's name check.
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
        // Show runs whether or not the digest was placed, so a refusal or failure is reported in
        // either case.
        Show(r);
      });
}

void THashPage::PlaceFile(const std::string& name) {
  SetExactName(fInFile, name);
  fOutput->clear();
  // A hash starts at once only if the runner is idle; otherwise the name is placed, the output is
  // emptied, and the hash is left for the user to start.
  if (!Context().Runner().IsBusy()) HHashBtnClick();
}

void THashPage::FocusAfterRefusal(tools::Status status) {
  // A box set by ShowCheck comes first; only without one does a missing input name send the focus
  // to the file box.
  if (fRefusalFocus) {
    fRefusalFocus->setFocus();
  } else if (status == tools::Status::kNoInputName) {
    fInFile->setFocus();
  }
}

void THashPage::HCopyBtnClick() {
  fOutput->selectAll();
  fOutput->copy();
}

void THashPage::ModeChanged() {
  const auto mode = static_cast<VerifyMode>(fMode->currentIndex());
  fVerifyInputs->setCurrentIndex(fMode->currentIndex());
  // Only the expected-digest mode has no file to browse for.
  fVerifyBrowse->setEnabled(mode != VerifyMode::kExpected);
  if (mode == VerifyMode::kChecksumFile) fVerifyBrowse->setAccessibleName(QStringLiteral("选择校验文件"));
  if (mode == VerifyMode::kOtherFile) fVerifyBrowse->setAccessibleName(QStringLiteral("选择另一文件"));
  fVerifyBrowse->setToolTip(fVerifyBrowse->accessibleName());
  ClearVerdict();
}

void THashPage::VerifyBrowseClick() {
  QLineEdit* target =
      fMode->currentIndex() == static_cast<int>(VerifyMode::kChecksumFile) ? fChecksumFile : fOtherFile;
  // Uses Execute rather than Choose on the shared OpenDlg; the target box is picked by the mode at
  // the time of the click.
  if (Context().Prompts().Execute(Context().OpenDlg)) target->setText(Context().OpenDlg.fileName);
}

void THashPage::ShowVerdict(bool good, const QString& text) {
  fVerdictText->setText(text);
  fVerdictText->setAccessibleName(text);
  fVerdictText->setToolTip(text);
  QPalette pal = fVerdictText->palette();
  pal.setColor(QPalette::WindowText, good ? kGood : kBad);
  fVerdictText->setPalette(pal);
  // The "verdict" property holds good or bad and is reset by ClearVerdict.
  fVerdictText->setProperty("verdict", good ? QStringLiteral("good") : QStringLiteral("bad"));
  // Drawn at 16 pixels beside the text, against 14 in the list.
  fVerdictMark->setPixmap(Mark(good ? tools::FileVerdict::kOk : tools::FileVerdict::kFailed, 16));
  fVerdictMark->setAccessibleName(good ? QStringLiteral("通过") : QStringLiteral("未通过"));
}

void THashPage::ClearVerdict() {
  // Every clear bumps the counter, including the one that starts a check, and a check records the
  // value after its own clear.
  ++fInputsVersion;
  fVerdictText->clear();
  fVerdictText->setAccessibleName({});
  fVerdictText->setToolTip({});
  fVerdictText->setProperty("verdict", {});
  fVerdictMark->clear();
  fVerdictMark->setAccessibleName({});
  fResults->clear();
  fResults->hide();
}

void THashPage::ShowCheck(const tools::Outcome& outcome, QWidget* focus) {
  // Set only for the duration of Show, so a FocusAfterRefusal reached during that call sees the
  // box, and refusals from other paths fall back to the default.
  fRefusalFocus = focus;
  Show(outcome);
  fRefusalFocus = nullptr;
}

void THashPage::VerifyClick() {
  ClearVerdict();
  const std::string algorithm = fAlgorithm->currentText().toStdString();
  const std::string file = ExactNameOf(fInFile);
  // Read after the clear above, so it equals fInputsVersion until the next input change.
  const quint64 version = fInputsVersion;
  const auto mode = static_cast<VerifyMode>(fMode->currentIndex());
  const bool needsFile = mode != VerifyMode::kChecksumFile;
  // A checksum file names its own files, so only the other two modes need the file box filled.
  if (needsFile && file.empty()) {
    ShowCheck(tools::Outcome::Refused(tools::Status::kNoInputName, "请指定输入文件名"));
    return;
  }

  switch (mode) {
    case VerifyMode::kExpected: {
      const tools::Result<std::string> expected =
          tools::ParseExpectedDigest(algorithm, fExpected->text().toStdString());
      // A digest that does not parse is refused before any job starts, with the focus sent to the
      // expected box.
      if (!expected.Ok()) return ShowCheck(expected, fExpected);
      RunJob<tools::Result<std::string>>(
          [algorithm, file](const tools::JobControl& control) {
            return tools::HashFile(algorithm, file, control);
          },
          [this, version, want = expected.value](tools::Result<std::string>& r) {
            if (!r.Ok()) return ShowCheck(r);
            // The digest is shown even if the inputs changed meanwhile; only the verdict is
            // dropped then.
            fOutput->setText(QString::fromStdString(r.value));
            fOutput->setCursorPosition(0);
            if (version != fInputsVersion) return;
            const bool match = r.value == want;
            ShowVerdict(match,
                        QString::fromUtf8(match ? tools::kMatchesExpected : tools::kDiffersFromExpected));
          });
      break;
    }
    case VerifyMode::kOtherFile: {
      const std::string other = ExactNameOf(fOtherFile);
      // An empty other name is refused before any hashing, with the focus on its box.
      if (other.empty()) {
        return ShowCheck(
            tools::Outcome::Refused(tools::Status::kNoInputName, std::string(tools::kNoOtherName)),
            fOtherFile);
      }
      RunJob<tools::Result<tools::Comparison>>(
          [algorithm, file, other](const tools::JobControl& control) {
            return tools::CompareFiles(algorithm, file, other, control);
          },
          [this, version](tools::Result<tools::Comparison>& r) {
            if (!r.Ok()) return ShowCheck(r);
            fOutput->setText(QString::fromStdString(r.value.first));
            fOutput->setCursorPosition(0);
            if (version != fInputsVersion) return;
            // Equal() decides both the colour and the text; value.first is the digest shown in the
            // output box.
            ShowVerdict(r.value.Equal(),
                        QString::fromUtf8(r.value.Equal() ? tools::kFilesEqual : tools::kFilesDiffer));
          });
      break;
    }
    case VerifyMode::kChecksumFile: {
      const std::string sums = ExactNameOf(fChecksumFile);
      RunJob<tools::Result<tools::ChecksumReport>>(
          [algorithm, sums](const tools::JobControl& control) {
            return tools::CheckChecksumFile(algorithm, sums, control);
          },
          [this, version](tools::Result<tools::ChecksumReport>& r) {
            // A cancelled run is not shown as a refusal; it still lists whatever files its report
            // holds but shows no summary verdict, since r.Ok() is false.
            if (!r.Ok() && !r.Cancelled())
              return ShowCheck(r, r.status == tools::Status::kNoInputName ? fChecksumFile : nullptr);
            if (version != fInputsVersion) return;
            // Each row keeps its verdict as an int under Qt::UserRole, and any row that did not
            // pass is drawn in kBad.
            for (const tools::CheckedFile& f : r.value.files) {
              auto* item = new QListWidgetItem(QIcon(Mark(f.verdict, 14)), ItemText(f), fResults);
              item->setData(Qt::UserRole, static_cast<int>(f.verdict));
              if (f.verdict != tools::FileVerdict::kOk) item->setForeground(kBad);
            }
            // Two rows at the least, so the page keeps to the window's
            // smallest size; a larger window shows more.
            if (fResults->count() != 0)
              fResults->setMinimumHeight(2 * fResults->sizeHintForRow(0) + 2 * fResults->frameWidth());
            fResults->setVisible(!r.value.files.empty());
            // Only a complete report gets the summary verdict; Passed() chooses its colour and
            // mark.
            if (r.Ok())
              ShowVerdict(r.value.Passed(), QString::fromStdString(tools::ChecksumSummary(r.value)));
          });
      break;
    }
  }
}

}  // namespace quelda::app
