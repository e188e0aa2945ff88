#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "app/EncryptPage.h"
#include "app/GeneratorPage.h"
#include "app/HashPage.h"
#include "app/HelpPage.h"
#include "app/Icons.h"
#include "app/InstanceGuard.h"
#include "app/ShredPage.h"
#include "app/SplitPage.h"
#include "app/Text.h"
#include "app/UtilsPage.h"
#include "crypto/Registry.h"

namespace quelda::app {
namespace {

struct NavItem {
  const char* name;
  const char* caption;
  QStyle::StandardPixmap icon;
  const char* page;  // empty: not a page
};

// The bar's order; it differs from the page control's.
const NavItem kNavItems[] = {
    {"Encrypt", "加密解密", QStyle::SP_DriveHDIcon, "TabEncrypt"},
    {"Password", "生成密码", QStyle::SP_FileDialogDetailedView, "TabGenerator"},
    {"Shred", "粉碎文件", QStyle::SP_TrashIcon, "TabShred"},
    {"Split", "切割文件", QStyle::SP_FileDialogListView, "TabSplit"},
    {"Hash", "创建文件哈希", QStyle::SP_FileDialogContentsView, "TabHash"},
    {"Utilities", "工具", QStyle::SP_ComputerIcon, "TabUtils"},
    {"Help", "帮助", QStyle::SP_DialogHelpButton, "TabHelp"},
    {"About", "关于", QStyle::SP_MessageBoxInformation, ""},
    {"Exit", "退出", QStyle::SP_DialogCloseButton, ""},
};

// Inserts text keeping the list sorted, ignoring case.
void AddSorted(QComboBox* box, const QString& text) {
  int at = 0;
  while (at < box->count() && box->itemText(at).compare(text, Qt::CaseInsensitive) <= 0) ++at;
  box->insertItem(at, text);
}

}  // namespace

TMainWindow::TMainWindow(TPrompts& prompts, Options options, QWidget* parent)
    : QWidget(parent),
      fPrompts(prompts),
      fRunner(new TJobRunner(this)),
      fPlacement(options.settingsFile.isEmpty() ? TWindowPlacement::DefaultFile() : options.settingsFile) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kAppTitle);
  setWindowIcon(AppIcon());
  setMinimumSize(kMinWidth, kMinHeight);
  const TPlacement designed;
  resize(designed.width, designed.height);
  move(designed.left, designed.top);
  fContext = std::make_unique<TAppContext>(prompts, *fRunner, *this);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The left column: a blue scrolling area with the bar in a framed box at its top.
  auto* navContainer = new QWidget(this);
  navContainer->setObjectName(QStringLiteral("NavContainer"));
  navContainer->setFixedWidth(185);
  auto* navLayout = new QVBoxLayout(navContainer);
  navLayout->setContentsMargins(0, 0, 0, 0);
  auto* navScroll = new QScrollArea(navContainer);
  navScroll->setObjectName(QStringLiteral("NavScrollBox"));
  navScroll->setFrameShape(QFrame::NoFrame);
  navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  navScroll->setWidgetResizable(true);
  // Tab passes the area by: it lands on the bar's current item.
  navScroll->setFocusPolicy(Qt::NoFocus);
  auto* navBack = new QWidget;
  navBack->setObjectName(QStringLiteral("NavBack"));
  QPalette blue = navBack->palette();
  blue.setColor(QPalette::Window, QColor(126, 167, 228));
  navBack->setPalette(blue);
  navBack->setAutoFillBackground(true);
  auto* backLayout = new QVBoxLayout(navBack);
  backLayout->setContentsMargins(0, 0, 0, 0);
  auto* navBox = new QWidget(navBack);
  navBox->setObjectName(QStringLiteral("NavBox"));
  navBox->setFixedSize(181, 241);
  auto* boxLayout = new QVBoxLayout(navBox);
  boxLayout->setContentsMargins(4, 4, 4, 4);
  fNavBar = new TNavBar(navBox);
  boxLayout->addWidget(fNavBar);
  backLayout->addWidget(navBox, 0, Qt::AlignTop | Qt::AlignLeft);
  backLayout->addStretch(1);
  navScroll->setWidget(navBack);
  navLayout->addWidget(navScroll);
  layout->addWidget(navContainer);
  // The items come before the pages, so Tab goes from the bar into the page.
  for (const NavItem& item : kNavItems)
    fNavBar->AddItem(QString::fromLatin1(item.name), QString::fromUtf8(item.caption), style()->standardIcon(item.icon));

  // The pages in the page control's order.
  fPageControl = new QStackedWidget(this);
  fPageControl->setObjectName(QStringLiteral("PageControl1"));
  TAppContext& ctx = *fContext;
  fPageControl->addWidget(fEncrypt = new TEncryptPage(ctx));
  fPageControl->addWidget(fGenerator = new TGeneratorPage(ctx));
  fPageControl->addWidget(fShred = new TShredPage(ctx));
  fPageControl->addWidget(fHelp = new THelpPage(ctx));
  fPageControl->addWidget(fUtils = new TUtilsPage(ctx));
  fPageControl->addWidget(fSplit = new TSplitPage(ctx));
  fPageControl->addWidget(fHash = new THashPage(ctx));
  ShowPage(QStringLiteral("TabEncrypt"));
  layout->addWidget(fPageControl, 1);

  connect(fNavBar, &TNavBar::itemClicked, this, &TMainWindow::NavBarItemClick);

  connect(fRunner, &TJobRunner::failed, this, [this](const QString& text) { fPrompts.ApplicationError(text); });
  connect(fRunner, &TJobRunner::finished, this, [this] {
    if (fClosePending) close();
  });

  FormCreate();
  // The program's arguments are the shred list's first entries, exactly as given.
  fShred->AddNames(options.files);
  setAcceptDrops(true);
  qApp->installEventFilter(this);
}

TMainWindow::~TMainWindow() {
  qApp->removeEventFilter(this);
  fRunner->Shutdown();
  if (fShown) SavePlacement();
  // The pages go while the context they refer to is still here.
  delete fPageControl;
  fPageControl = nullptr;
}

void TMainWindow::FormCreate() {
  // The algorithm lists, from the registry's names: the tools make the
  // algorithm of the name chosen, for each run.
  for (const auto& c : crypto::Ciphers()) AddSorted(fEncrypt->CAlgorithmCBx(), FromUtf8(c.name));
  for (const auto& h : crypto::Hashes()) AddSorted(fHash->HAlgorithmCBx(), FromUtf8(h.name));
  fEncrypt->CAlgorithmCBx()->setCurrentIndex(0);
  fHash->HAlgorithmCBx()->setCurrentIndex(0);
}

void TMainWindow::ShowPage(const QString& pageName) {
  auto* page = fPageControl->findChild<QWidget*>(pageName, Qt::FindDirectChildrenOnly);
  if (!page) return;
  fPageControl->setCurrentWidget(page);
  for (const NavItem& item : kNavItems)
    if (pageName == QLatin1String(item.page)) fNavBar->SetCurrent(QString::fromLatin1(item.name));
}

void TMainWindow::NavBarItemClick(const QString& itemName) {
  fContext->Handle([&] {
    for (const NavItem& item : kNavItems) {
      if (itemName != QLatin1String(item.name)) continue;
      if (*item.page) ShowPage(QString::fromLatin1(item.page));
      else if (itemName == QLatin1String("About")) fPrompts.About();
      else if (itemName == QLatin1String("Exit")) close();
    }
  });
}

bool TMainWindow::ReceiveFiles(const QString& page, const std::vector<std::string>& files) {
  const bool many =
      page == QLatin1String(tools::kWindowManyFilesPage.data(), tools::kWindowManyFilesPage.size());
  if (!many && files.size() > 1) return false;
  const std::string file = files.empty() ? std::string() : files.front();
  QWidget* shown = nullptr;
  if (page == QLatin1String("encrypt")) {
    if (!files.empty()) fEncrypt->PlaceInput(file);
    shown = fEncrypt;
  } else if (page == QLatin1String("hash")) {
    if (!files.empty()) fHash->PlaceFile(file);
    shown = fHash;
  } else if (page == QLatin1String("split") || page == QLatin1String("join")) {
    const int mode = page == QLatin1String("join") ? 1 : 0;
    if (files.empty())
      fSplit->SetItemIndex(mode);
    else
      fSplit->PlaceFile(file, mode);
    shown = fSplit;
  } else if (many) {
    fShred->AddNames(files);  // the list keeps each name's bytes as given
    shown = fShred;
  } else {
    return false;
  }
  fPageControl->setCurrentWidget(shown);
  BringToFront(this);
  return true;
}

// Escape closes the window from every page and every control. A box, a
// dialog, a menu or an open drop-down keeps its own Escape.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return FileDrop(watched, static_cast<QDropEvent*>(event));
    case QEvent::KeyPress: break;
    default: return false;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape) return false;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  close();
  return true;
}

bool TMainWindow::FileDrop(QObject* watched, QDropEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this || !event->mimeData()->hasUrls()) return false;
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(LocalFileBytes(url));
  if (files.empty()) return false;
  // The list only takes names: the source keeps its files.
  event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : event->proposedAction());
  event->accept();
  if (event->type() == QEvent::Drop) fShred->AddNames(files);
  return true;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (fRunner->IsBusy()) {
    // Stop the work first; the window closes once it has.
    fClosePending = true;
    fRunner->RequestStop();
    event->ignore();
    return;
  }
  fClosePending = false;
  QWidget::closeEvent(event);
}

// ---- placement ----------------------------------------------------------------

bool TMainWindow::CanPlaceWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void TMainWindow::showEvent(QShowEvent* event) {
  if (!fShown) {
    fShown = true;
    RestorePlacement();
  }
  QWidget::showEvent(event);
}

void TMainWindow::RestorePlacement() {
  TPlacement p;
  fPlacement.Read(p);
  fStoredPos = QPoint(p.left, p.top);
  // Stored values are used as they are, not fitted to the screen; only a
  // size past the whole desktop is cut to it (the platform cannot make it).
  QSize room(p.width, p.height);
  if (const QScreen* s = screen()) room = room.boundedTo(s->virtualGeometry().size());
  resize(std::max(room.width(), 0), std::max(room.height(), 0));
  if (CanPlaceWindows()) move(p.left, p.top);
  fNormal = fPrevNormal = QRect(pos(), size());
  // The state applies once the window is up.
  if (p.state == 2) {
    QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
  } else if (p.state == 1) {
    QTimer::singleShot(100, this, &QWidget::showMinimized);
  }
}

// The normal rectangle as (frame position, inner size), the same pair that
// RestorePlacement applies with move() and resize(), so nothing drifts.
void TMainWindow::NoteNormalGeometry() {
  if (!fShown || windowState() != Qt::WindowNoState || !isVisible()) return;
  const QRect now(pos(), size());
  if (now == fNormal) return;
  fPrevNormal = fNormal;
  fNormal = now;
}

void TMainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  NoteNormalGeometry();
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  NoteNormalGeometry();
}

void TMainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // A window manager may report the maximised size before the new state;
  // that size is not the normal rectangle.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    if (fNormal.size() == size() && fPrevNormal.isValid()) fNormal = fPrevNormal;
  }
}

void TMainWindow::SavePlacement() {
  TPlacement p;
  const QRect normal = fNormal.isValid() ? fNormal : QRect(pos(), size());
  p.left = normal.x();
  p.top = normal.y();
  if (!CanPlaceWindows()) {
    p.left = fStoredPos.x();
    p.top = fStoredPos.y();
  }
  p.width = normal.width();
  p.height = normal.height();
  if (windowState() & Qt::WindowMinimized)
    p.state = 1;
  else if (windowState() & Qt::WindowMaximized)
    p.state = 2;
  else
    p.state = 0;
  fPlacement.Write(p);
}

}  // namespace quelda::app
