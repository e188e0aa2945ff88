#include "app/UtilsPage.h"

namespace quelda::app {

TUtilsPage::TUtilsPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabUtils"), QStringLiteral("工具"), QStringLiteral("一些好用的工具"), parent) {
  BodyLayout()->addStretch(1);
}

}  // namespace quelda::app
