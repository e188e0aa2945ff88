/*
 * Builds the help page: a frameless scroll area in the page body holding one rich-text label of
 * fixed size, whose link opens the home page through the desktop. The link's activation goes
 * through the context's Handle call rather than straight to the handler.
 */
#include "app/HelpPage.h"

#include <QDesktopServices>
#include <QTextDocumentFragment>
#include <QUrl>

namespace quelda::app {

THelpPage::THelpPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabHelp"), {}, {}, parent) {
  // Zero margins let the scroll area reach the body's edges.
  BodyLayout()->setContentsMargins(0, 0, 0, 0);
  fScrollBox = new QScrollArea(Body());
  fScrollBox->setObjectName(QStringLiteral("HelpScrollBox"));
  fScrollBox->setFrameShape(QFrame::NoFrame);
  // With resizing off and the label's size fixed below, the area keeps the label at that size and
  // scrolls over it instead of squeezing the wrapped text.
  fScrollBox->setWidgetResizable(false);
  fScrollBox->setBackgroundRole(QPalette::Window);

  fLabel = new QLabel;
  fLabel->setObjectName(QStringLiteral("HelpLabel"));
  fLabel->setTextFormat(Qt::RichText);
  fLabel->setWordWrap(true);
  fLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  fLabel->setContentsMargins(8, 8, 8, 8);
  fLabel->setFixedSize(265, 1066);
  // Links answer the mouse and the keyboard; strong focus lets Tab reach the label, so the link
  // can be followed without a mouse.
  fLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  fLabel->setFocusPolicy(Qt::StrongFocus);
  fLabel->setText(QStringLiteral(
                      "<p><b>包含功能:</b></p>"
                      "<p>包含多种功能<br>1) 随机密码生成器<br>2) 文件粉碎机<br>3) 文件切割机<br>4) 哈希值计算器</p>"
                      "<p><b>特别说明:</b></p>"
                      "<p><a href=\"%1\">最新的版本是 V3.3 ^_^</a></p>")
                      .arg(kHomePage));
  // A screen reader reads the text itself, without its markup.
  fLabel->setAccessibleName(QTextDocumentFragment::fromHtml(fLabel->text()).toPlainText());
  fScrollBox->setWidget(fLabel);
  BodyLayout()->addWidget(fScrollBox);

  connect(fLabel, &QLabel::linkActivated, this, [this] { Context().Handle([this] { HelpLabelLinkClick(); }); });
}

// Whichever link was clicked, the home page opens; whether the desktop
// managed to is not checked.
void THelpPage::HelpLabelLinkClick() { QDesktopServices::openUrl(QUrl(kHomePage)); }

}  // namespace quelda::app
