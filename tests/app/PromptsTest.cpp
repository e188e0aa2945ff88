/*
 * Checks the Qt prompts against real modal widgets. Each test first queues a zero-delay timer
 * through WhenShown, then calls the blocking prompt, so the check runs inside the dialog's own
 * event loop. The check must close the dialog itself, or the prompt call never returns. Boxes are
 * checked for caption, converted text, icon and button texts; file dialogs for their options, file
 * mode and name filters.
 */
#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/Prompts.h"

namespace quelda::app {
namespace {

// Runs check on the modal widget once it is up, then closes it with close.
template <class W>
void WhenShown(std::function<void(W*)> check) {
  // A zero delay fires only once an event loop runs, here the one the modal call starts; so
  // WhenShown has to come before the prompt call, not after it.
  QTimer::singleShot(0, [check] {
    // qobject_cast gives null when no modal widget is up or it has another type; the ASSERT then
    // returns from this lambda only.
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    check(w);
  });
}

TEST(QtPrompts, BoxesCarryChineseButtonsTheirCaptionAndLineBreaks) {
  TQtPrompts prompts;
  WhenShown<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), "确认");
    // A lone \r and a \r\n pair both become \n, and the third line keeps its two leading spaces.
    EXPECT_EQ(box->text(), "第一行\n第二行\n  第三行");
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    // Sorted so that only the set of captions is compared, not the order buttons() returns them
    // in.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"否(&N)", "是(&Y)"}));
    // Clicking the No button ends the modal loop, so Confirmation below has to return kNo.
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "否(&N)") b->click();
  });
  EXPECT_EQ(prompts.Confirmation("第一行\r第二行\r\n  第三行"), TAnswer::kNo);

  WhenShown<QMessageBox>([](QMessageBox* box) {
    // The error box takes the program's name as caption, a critical icon and one button, and its
    // text gains a trailing full stop.
    EXPECT_EQ(box->windowTitle(), "Quelda");
    EXPECT_EQ(box->text(), "文件未找到.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "确定");
    box->buttons()[0]->click();
  });
  prompts.ApplicationError("文件未找到");
}

// The names under a warning: all of them in a list that scrolls, each whole
// in its tooltip, and still the one button.
TEST(QtPrompts, AListBoxKeepsEveryItemReachableUnderItsText) {
  TQtPrompts prompts;
  QStringList names;
  for (int i = 0; i < 40; ++i)
    names << QStringLiteral("/home/user/%1/report-%2.txt").arg(QString(200, QLatin1Char('d'))).arg(i);
  WhenShown<QMessageBox>([&names](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), "警告");
    EXPECT_EQ(box->text(), "第一行\n第二行");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "确定");
    auto* list = box->findChild<QListWidget*>(QStringLiteral("BoxList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), names.size());
    // Checking the last index, 39, shows that no name was dropped on the way in.
    EXPECT_EQ(list->item(39)->text(), names[39]);
    EXPECT_EQ(list->item(39)->toolTip(), names[39]);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    EXPECT_LT(box->height(), 700);  // the list scrolls; the box does not grow with it
    box->buttons()[0]->click();
  });
  // The \r in the text is converted as in Confirmation; the single OK button answers kOk.
  EXPECT_EQ(prompts.ListBox(TBoxKind::kWarning, CaptionOf(TBoxKind::kWarning), "第一行\r第二行", names,
                            TButtons::kOk),
            TAnswer::kOk);
}

TEST(QtPrompts, SaveDialogsNeverAskBeforeReplacingAndTheShredDialogTakesSeveralFiles) {
  TQtPrompts prompts;
  TFileDialog save;
  save.kind = TFileDialog::Kind::kSave;
  save.filter = "文本文件(*.TXT)|*.TXT";
  WhenShown<QFileDialog>([](QFileDialog* d) {
    // With DontConfirmOverwrite set, Qt never asks its own replace question when a save picks an
    // existing file.
    EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    // For the filter "label|pattern", only the label before the bar becomes the Qt name filter,
    // "文本文件(*.TXT)".
    EXPECT_EQ(d->nameFilters(), QStringList({"文本文件(*.TXT)"}));
    d->reject();
  });
  EXPECT_FALSE(prompts.Execute(save));

  TFileDialog open;
  open.title = "可单选或复选文件";
  open.multiSelect = true;
  open.mustExist = true;
  WhenShown<QFileDialog>([](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), "可单选或复选文件");
    // multiSelect together with mustExist gives the ExistingFiles mode.
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    // With no filter given, the dialog gets one all-files filter whose pattern is "*".
    EXPECT_EQ(d->nameFilters(), QStringList({"全部文件(*)"}));  // "*.*" would hide names without a dot
    d->reject();
  });
  EXPECT_FALSE(prompts.Execute(open));
}

}  // namespace
}  // namespace quelda::app
