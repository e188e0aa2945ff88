// Small helpers that build the controls of the pages the same way: object
// name, tooltip, and the label that names a control for screen readers.
#pragma once

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quelda::app {

// A drop-down list without free text.
QComboBox* MakeList(QWidget* parent, const QString& name, const QString& tooltip = {});
// A one-line text box.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& tooltip = {});
// The "..." button beside a file-name box; accessibleName says what it picks.
QPushButton* MakeBrowseButton(QWidget* parent, const QString& name, const QString& accessibleName);

// Puts a label with text in column 0 of row, control in column 1 (up to
// column 2 when there is no extra) and extra in column 2. The label is the
// control's buddy and its text the control's accessible name.
QLabel* AddRow(QGridLayout* grid, int row, const QString& text, QWidget* control, QWidget* extra = nullptr);

// Masks a text box's characters with "*" while its echo mode is Password,
// whatever the style would draw.
void MaskWithAsterisks(QLineEdit* edit);

}  // namespace quelda::app
