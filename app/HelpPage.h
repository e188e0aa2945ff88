// The help page: a scrolling area with the features text. Its link opens the
// product's home page.
#pragma once

#include <QLabel>
#include <QScrollArea>

#include "app/ToolPage.h"

namespace quelda::app {

inline const QString kHomePage = QStringLiteral("https://quelda.example/");

class THelpPage : public TToolPage {
  Q_OBJECT

 public:
  explicit THelpPage(TAppContext& context, QWidget* parent = nullptr);

  QScrollArea* HelpScrollBox() const { return fScrollBox; }
  QLabel* HelpLabel() const { return fLabel; }

 private:
  void HelpLabelLinkClick();

  QScrollArea* fScrollBox;
  QLabel* fLabel;
};

}  // namespace quelda::app
