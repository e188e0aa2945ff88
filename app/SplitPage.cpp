#include "app/SplitPage.h"

namespace quelda::app {

TSplitPage::TSplitPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabSplit"), QStringLiteral("切割／合并文件"), QStringLiteral("切割文件以分段存放于移动存储器中"), parent) {
  BodyLayout()->addStretch(1);
}

}  // namespace quelda::app
