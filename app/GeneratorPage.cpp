#include "app/GeneratorPage.h"

namespace quelda::app {

TGeneratorPage::TGeneratorPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabGenerator"), QStringLiteral("随机密码生成器"), QStringLiteral("系用以增强安全性"), parent) {
  BodyLayout()->addStretch(1);
}

}  // namespace quelda::app
