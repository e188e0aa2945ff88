// The page TabGenerator: the random password generator.
#pragma once

#include "app/ToolPage.h"

namespace quelda::app {

class TGeneratorPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TGeneratorPage(TAppContext& context, QWidget* parent = nullptr);
};

}  // namespace quelda::app
