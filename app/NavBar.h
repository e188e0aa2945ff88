// The navigation bar: a collapsible group "工具" with one button per item.
// Every item is a real button with its caption, so the keyboard reaches it
// (Tab, or the arrow keys inside the bar) and a screen reader announces it.
#pragma once

#include <QIcon>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <vector>

namespace quelda::app {

class TNavBar : public QWidget {
  Q_OBJECT

 public:
  explicit TNavBar(QWidget* parent = nullptr);

  // Adds an item named name (its object name) with its caption and icon.
  QToolButton* AddItem(const QString& name, const QString& caption, const QIcon& icon);
  QToolButton* Item(const QString& name) const;
  const std::vector<QToolButton*>& Items() const { return fItems; }
  QToolButton* GroupButton() const { return fGroup; }
  // The item of the page shown: Tab or Backtab from outside the bar lands
  // on it, not on the bar's first or last button.
  void SetCurrent(const QString& name);
  QToolButton* Current() const { return fCurrent; }

 signals:
  void itemClicked(const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MoveFocus(bool down);

  QToolButton* fGroup;
  QWidget* fItemBox;
  std::vector<QToolButton*> fItems;
  QToolButton* fCurrent = nullptr;
  Qt::FocusReason fLastFocusIn = Qt::OtherFocusReason;
};

}  // namespace quelda::app
