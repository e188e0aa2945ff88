// Small helpers that build the controls of the pages the same way: object
// name, tooltip, and the label that names a control for screen readers.
#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QValidator>

#include <initializer_list>
#include <string>

namespace quelda::app {

// A control of type W (a button, a check box, ...) showing text, with its
// object name.
template <class W>
W* MakeNamed(QWidget* parent, const QString& name, const QString& text) {
  auto* control = new W(text, parent);
  control->setObjectName(name);
  return control;
}

// A drop-down list without free text.
QComboBox* MakeList(QWidget* parent, const QString& name, const QString& tooltip = {});
// A one-line text box.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& tooltip = {});
// The "..." button beside a file-name box; accessibleName says what it picks.
QPushButton* MakeBrowseButton(QWidget* parent, const QString& name, const QString& accessibleName);

// File-name boxes that carry a name's exact bytes: a name that is not UTF-8
// shows with replacement marks, and the box gives its bytes back for as long
// as the text shown stays as it was put there. A typed name is its UTF-8.
void SetExactName(QLineEdit* box, const std::string& name);
std::string ExactNameOf(const QLineEdit* box);

// Puts a label with text in column 0 of row, control in column 1 (up to
// column 2 when there is no extra) and extra in column 2. The label is the
// control's buddy and its text the control's accessible name.
QLabel* AddRow(QGridLayout* grid, int row, const QString& text, QWidget* control, QWidget* extra = nullptr);

// Tab moves through the controls in this order.
void SetTabOrder(std::initializer_list<QWidget*> controls);

// Masks a text box's characters with "*" while its echo mode is Password,
// whatever the style would draw.
void MaskWithAsterisks(QLineEdit* edit);

// An integer spin box that takes any number while it is typed, one past its
// bounds too (Qt's own refuses the key that would leave the range), and
// brings the text into range when it loses the focus or Enter is pressed.
// Its text holds at most one digit more than its maximum.
class TSpinEdit : public QSpinBox {
 public:
  TSpinEdit(QWidget* parent, int minimum, int maximum);

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 protected:
  int valueFromText(const QString& text) const override;
};

// A TSpinEdit from minimum to maximum showing value.
QSpinBox* MakeSpinEdit(QWidget* parent, const QString& name, int minimum, int maximum, int value);
// The number in a spin box's text as it reads now, focus lost or not (a
// button's access key moves no focus): a text that is not an integer, or a
// number below the minimum, counts as the minimum; a number above the
// maximum counts as typed.
int SpinEditValue(const QSpinBox* box);

}  // namespace quelda::app
