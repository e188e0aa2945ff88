/*
 * Builds the pages' common controls and keeps two kinds of state on them. SetExactName stores a
 * name's bytes and its shown text as dynamic properties of a line edit, which ExactNameOf compares
 * against the current text. TSpinEdit replaces the spin box's validator, fixup and parser, so
 * typing is loose and clamping happens only in valueFromText; SpinEditValue reads the raw text
 * instead.
 */
#include "app/Widgets.h"

#include <QProxyStyle>

#include <algorithm>

#include "app/Text.h"
#include "tools/Platform.h"

namespace quelda::app {
namespace {

class TAsteriskStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Only the password character hint is changed; every other hint goes to the wrapped style.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

QComboBox* MakeList(QWidget* parent, const QString& name, const QString& tooltip) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(false);
  box->setToolTip(tooltip);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(8);
  return box;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& tooltip) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setToolTip(tooltip);
  return edit;
}

QPushButton* MakeBrowseButton(QWidget* parent, const QString& name, const QString& accessibleName) {
  auto* b = new QPushButton(QStringLiteral("..."), parent);
  b->setObjectName(name);
  b->setAccessibleName(accessibleName);
  b->setToolTip(accessibleName);
  b->setAutoDefault(false);
  const int h = b->sizeHint().height();
  // The button is at least as wide as it is tall: with a height of 23 and a text advance of 12,
  // the width is max(23, 24) = 24.
  b->setFixedWidth(std::max(h, b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 12));
  return b;
}

QLabel* AddRow(QGridLayout* grid, int row, const QString& text, QWidget* control, QWidget* extra) {
  auto* label = new QLabel(text, control->parentWidget());
  label->setBuddy(control);
  control->setAccessibleName(text);
  grid->addWidget(label, row, 0);
  grid->addWidget(control, row, 1, 1, extra ? 1 : 2);
  if (extra) grid->addWidget(extra, row, 2);
  return label;
}

void MaskWithAsterisks(QLineEdit* edit) {
  auto* style = new TAsteriskStyle;
  style->setParent(edit);
  edit->setStyle(style);
  edit->setEchoMode(QLineEdit::Password);
}

TSpinEdit::TSpinEdit(QWidget* parent, int minimum, int maximum) : QSpinBox(parent) {
  setRange(minimum, maximum);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  // For a maximum of 999 the text holds 4 characters, so 1000 can be typed before it is clamped.
  lineEdit()->setMaxLength(static_cast<int>(QString::number(maximum).size()) + 1);
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
  const QString text = input.trimmed();
  // An empty text or a lone sign is Intermediate, so a number can still be typed into it.
  if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
    return QValidator::Intermediate;
  bool ok = false;
  const int n = text.toInt(&ok, 10);
  if (!ok) return QValidator::Invalid;
  // An out-of-range number is Intermediate, not Invalid, so the key that made it is kept; fixup
  // later clamps it.
  return n >= minimum() && n <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& input) const { input = QString::number(valueFromText(input)); }

int TSpinEdit::valueFromText(const QString& text) const {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok, 10);
  // With a range of 1 to 100, the text 250 gives 100, and a text that does not parse gives the
  // minimum, 1.
  return ok ? std::clamp(n, minimum(), maximum()) : minimum();
}

QSpinBox* MakeSpinEdit(QWidget* parent, const QString& name, int minimum, int maximum, int value) {
  auto* box = new TSpinEdit(parent, minimum, maximum);
  box->setObjectName(name);
  box->setValue(value);
  return box;
}

int SpinEditValue(const QSpinBox* box) {
  const QByteArray text = box->cleanText().toUtf8();
  const std::optional<std::int32_t> n =
      tools::TryStrToInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  // With minimum 1 and maximum 100, 0 reads as 1 and 250 stays 250; a text TryStrToInt rejects
  // reads as 1.
  if (!n) return box->minimum();
  return std::max(static_cast<int>(*n), box->minimum());
}

void SetTabOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  for (QWidget* control : controls) {
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

// The bytes a box was given, and the text it showed for them.
constexpr const char* kExactName = "exactFileName";
constexpr const char* kExactShown = "exactFileNameShown";

void SetExactName(QLineEdit* box, const std::string& name) {
  // Both the bytes and the text they were shown as are kept, so ExactNameOf can tell whether the
  // text was edited since.
  const QString shown = NameText(name);
  box->setProperty(kExactName, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  box->setProperty(kExactShown, shown);
  box->setText(shown);
}

std::string ExactNameOf(const QLineEdit* box) {
  const QString text = box->text();
  // The stored bytes count only while the box shows exactly the text put there; after any edit, or
  // without SetExactName, the text's UTF-8 is returned.
  if (box->property(kExactShown).toString() == text && box->property(kExactName).isValid())
    return box->property(kExactName).toByteArray().toStdString();
  return text.toStdString();
}

}  // namespace quelda::app
