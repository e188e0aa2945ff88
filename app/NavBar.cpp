/*
 * Builds a collapsible vertical bar: a checkable group button shows or hides a box of item
 * buttons, and each item emits itemClicked with its object name. The event filter on the group and
 * on every item records why focus arrived and turns Up and Down into moves along the bar through
 * MoveFocus. The focusChanged handler reads that recorded reason to send Tab or Backtab entry onto
 * the current item. SetCurrent finds items by object name, so it only works for items already
 * added.
 */
#include "app/NavBar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace quelda::app {

TNavBar::TNavBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("NavBar"));
  setAccessibleName(QStringLiteral("工具"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  fGroup = new QToolButton(this);
  fGroup->setObjectName(QStringLiteral("NavBarGroup"));
  fGroup->setText(QStringLiteral("工具"));
  fGroup->setCheckable(true);
  fGroup->setChecked(true);
  fGroup->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fGroup->setArrowType(Qt::DownArrow);
  fGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fGroup->setFocusPolicy(Qt::StrongFocus);
  fGroup->setAccessibleName(QStringLiteral("工具"));
  fGroup->installEventFilter(this);
  layout->addWidget(fGroup);

  fItemBox = new QWidget(this);
  fItemBox->setObjectName(QStringLiteral("NavBarItems"));
  auto* items = new QVBoxLayout(fItemBox);
  items->setContentsMargins(4, 2, 4, 2);
  items->setSpacing(0);
  layout->addWidget(fItemBox);
  layout->addStretch(1);

  // When focus enters the bar from outside by Tab or Backtab, it is moved on to the current item;
  // the reason used is the one the event filter last recorded on a filtered button's FocusIn.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Nothing to do without a current item, while it is hidden by a collapsed group, when focus
    // left the application, when it already sits on the current item, or when it went outside the
    // bar.
    if (!fCurrent || !fCurrent->isVisible() || !now || now == fCurrent || !isAncestorOf(now)) return;
    if (old && isAncestorOf(old)) return;  // moving inside the bar
    // Focus that came by mouse or shortcut stays where it landed.
    if (fLastFocusIn != Qt::TabFocusReason && fLastFocusIn != Qt::BacktabFocusReason) return;
    fCurrent->setFocus(fLastFocusIn);
  });

  // A collapsed group hides the items, and MoveFocus then cycles over the group button alone.
  connect(fGroup, &QToolButton::toggled, this, [this](bool open) {
    fItemBox->setVisible(open);
    fGroup->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });

  setStyleSheet(QStringLiteral(
      "#NavBarGroup { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffffff, stop:1 #c6d3f7);"
      " color: #215dc6; font-weight: bold; border: none; padding: 3px 6px; text-align: left; }"
      "#NavBarItems { background: #d6dff7; }"
      "#NavBarItems QToolButton { border: none; color: #215dc6; padding: 1px 2px; background: transparent; }"
      "#NavBarItems QToolButton:hover { color: #428eff; text-decoration: underline; }"
      "#NavBarItems QToolButton:focus { border: 1px dotted #215dc6; }"));
}

// The object name is the key that Item and SetCurrent search for; with duplicate names, Item
// returns the first one added.
QToolButton* TNavBar::AddItem(const QString& name, const QString& caption, const QIcon& icon) {
  auto* b = new QToolButton(fItemBox);
  b->setObjectName(name);
  b->setText(caption);
  b->setIcon(icon);
  b->setIconSize(QSize(16, 16));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b->setFocusPolicy(Qt::StrongFocus);
  b->setCursor(Qt::PointingHandCursor);
  b->setAccessibleName(caption);
  b->installEventFilter(this);
  fItemBox->layout()->addWidget(b);
  connect(b, &QToolButton::clicked, this, [this, name] { emit itemClicked(name); });
  fItems.push_back(b);
  return b;
}

// An unknown name sets no current item, which turns off the Tab redirection.
void TNavBar::SetCurrent(const QString& name) { fCurrent = Item(name); }

QToolButton* TNavBar::Item(const QString& name) const {
  for (QToolButton* b : fItems)
    if (b->objectName() == name) return b;
  return nullptr;
}

// Up and Down move between the group button and the items (a button would
// move to the next control of the whole window instead).
bool TNavBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) fLastFocusIn = static_cast<QFocusEvent*>(event)->reason();
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true keeps Up and Down from the button itself; every other key goes on as usual.
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      MoveFocus(key == Qt::Key_Down);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TNavBar::MoveFocus(bool down) {
  std::vector<QToolButton*> order{fGroup};
  if (fGroup->isChecked()) order.insert(order.end(), fItems.begin(), fItems.end());
  // at stays 0 when no button has focus. With nine items and the group open, n is 10: Up on the
  // group gives (0 + 9) % 10 = 9, the last item, and Down on the last item gives (9 + 1) % 10 = 0,
  // the group.
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t at = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (order[static_cast<std::size_t>(i)]->hasFocus()) at = i;
  at = (at + (down ? 1 : n - 1)) % n;
  // The old focus is inside the bar, so the focusChanged handler leaves this move alone.
  order[static_cast<std::size_t>(at)]->setFocus(Qt::TabFocusReason);
}

}  // namespace quelda::app
