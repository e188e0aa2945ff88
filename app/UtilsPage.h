// The page TabUtils: append, decoy file, random number and the tools menu.
#pragma once

#include "app/ToolPage.h"

namespace quelda::app {

class TUtilsPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TUtilsPage(TAppContext& context, QWidget* parent = nullptr);
};

}  // namespace quelda::app
