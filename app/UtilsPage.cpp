#include "app/UtilsPage.h"

#include <QToolButton>

#include "app/ToolsMenu.h"

namespace quelda::app {

TUtilsPage::TUtilsPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabUtils"), QStringLiteral("工具"), QStringLiteral("一些好用的工具"), parent) {
  auto* toolsBtn = new QToolButton(Body());
  toolsBtn->setObjectName(QStringLiteral("ToolsBtn"));
  toolsBtn->setText(QStringLiteral("工具(&T)"));
  AttachToolsMenu(toolsBtn, context);
  BodyLayout()->addWidget(toolsBtn, 0, Qt::AlignLeft);
  BodyLayout()->addStretch(1);
}

}  // namespace quelda::app
