#include "app/ShredPage.h"

namespace quelda::app {

TShredPage::TShredPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabShred"), QStringLiteral("安全删除文件"), QStringLiteral("以（右键）上下文菜单操作"), parent) {
  BodyLayout()->addStretch(1);
}

}  // namespace quelda::app
