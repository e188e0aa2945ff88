// The page TabShred: the shred list, its context menu, the number of passes and the run.
#pragma once

#include "app/ToolPage.h"

namespace quelda::app {

class TShredPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TShredPage(TAppContext& context, QWidget* parent = nullptr);
};

}  // namespace quelda::app
