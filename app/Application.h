// The application object's set-up: title, font and Qt's own texts in
// Chinese. A failure that leaves a handler is caught where the handler runs
// (TAppContext::Handle on this thread, the job runner on its worker).
#pragma once

#include <QApplication>
#include <QFont>

namespace quelda::app {

// Sets the core-file limit to 0 and makes the process not dumpable, so a
// crash leaves no image of its memory (typed passphrases included) and no
// other process of the user may read it. The first thing main does.
void ForbidCoreDumps();

// The interface font, 12 pixels: the first installed of Noto Sans CJK SC,
// Noto Serif CJK SC (a Song-style face), WenQuanYi Micro Hei and SimSun.
QFont InterfaceFont();

// Title "Quelda", the interface font, and Qt's translations for Chinese
// (file dialogs, context menus of text boxes).
void SetUpApplication(QApplication& app);

}  // namespace quelda::app
