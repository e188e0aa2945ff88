// The page TabSplit: splitting a file into pieces and joining them.
#pragma once

#include "app/ToolPage.h"

namespace quelda::app {

class TSplitPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TSplitPage(TAppContext& context, QWidget* parent = nullptr);
};

}  // namespace quelda::app
