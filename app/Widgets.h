// Small helpers that build the controls of the pages the same way: object
// name, tooltip, and the label that names a control for screen readers.
#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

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

// An integer spin box from minimum to maximum that brings a typed value
// outside the range to the nearest bound when it loses the focus.
QSpinBox* MakeSpinEdit(QWidget* parent, const QString& name, int minimum, int maximum, int value);
// The value of a spin box as its text reads now, focus lost or not: a text
// that is not an integer counts as the minimum; a number out of range is
// brought to the nearest bound.
int SpinEditValue(const QSpinBox* box);

}  // namespace quelda::app
