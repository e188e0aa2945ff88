// Every message box and file dialog of the window goes through TPrompts, so
// handlers can be driven and checked without a screen: the window uses
// TQtPrompts, tests a scripted double that answers from a queue.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QWidget;

namespace quelda::app {

// The kinds of box, each with its icon and caption.
enum class TBoxKind {
  kInformation,   // information icon, "信息"
  kConfirmation,  // question icon, "确认"
  kWarning,       // warning icon, "警告"
  kError,         // error icon, "错误"; also the application error box (caption "Quelda")
  kPlain,         // no icon, "Quelda"
  kAbout,         // the program's icon, "关于 quelda v3.3"
};

enum class TButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };

// kClosed: the box was closed without a button (only where a box has Cancel
// or a lone OK; otherwise the window manager's close maps to the escape button).
enum class TAnswer { kOk, kYes, kNo, kCancel, kClosed };

inline const QString kAppTitle = QStringLiteral("Quelda");
inline const QString kAboutText = QStringLiteral("quelda v3.3");

QString CaptionOf(TBoxKind kind);

// The state of one file dialog, kept between uses: the folder it was last in,
// the last chosen name(s) and the filter. The filter is written as pairs
// "label|patterns|label|patterns"; filterIndex counts from 1.
struct TFileDialog {
  enum class Kind { kOpen, kSave };

  QString name;  // the dialog's object name, e.g. "OpenDlg"
  Kind kind = Kind::kOpen;
  QString title;  // empty: the toolkit's own title
  QString filter = QStringLiteral("全部文件(*.*)|*.*");
  int filterIndex = 1;
  QString defaultExt;       // added to a saved name that has no extension
  bool multiSelect = false; // several files may be picked
  bool mustExist = false;   // picked files must exist
  bool overwritePrompt = false;  // ask before an existing file is chosen for saving

  QString folder;     // where the dialog opens; updated on every confirmed use
  QString fileName;   // the last chosen file (full name)
  QStringList files;  // every file of the last confirmed use

  // The filter in Qt's form: one "label(patterns)" entry per pair. The
  // catch-all pattern "*.*" becomes "*", so names without a dot are listed.
  QStringList QtNameFilters() const;
};

class TPrompts {
 public:
  virtual ~TPrompts() = default;

  // One modal box; the answer is the button pressed.
  virtual TAnswer Box(TBoxKind kind, const QString& caption, const QString& text, TButtons buttons) = 0;
  // A box whose text is followed by a list of items (file names). On screen
  // the items are a scrolling list under the text, each line shortened in
  // its middle to fit and shown whole in its tooltip; by default they are
  // further lines of the text.
  virtual TAnswer ListBox(TBoxKind kind, const QString& caption, const QString& text,
                          const QStringList& items, TButtons buttons) {
    return Box(kind, caption,
               items.isEmpty() ? text : text + QLatin1Char('\r') + items.join(QLatin1Char('\r')), buttons);
  }
  // Shows the dialog; true when the user confirmed (dialog.files and
  // dialog.fileName then hold the choice, dialog.folder its folder).
  virtual bool Execute(TFileDialog& dialog) = 0;

  // Execute, for a choice that goes on as file names: a chosen name that the
  // toolkit could not give exactly (its bytes are no UTF-8) is refused in an
  // error box, and the choice is then false.
  bool Choose(TFileDialog& dialog);

  void Information(const QString& text) { Box(TBoxKind::kInformation, CaptionOf(TBoxKind::kInformation), text, TButtons::kOk); }
  TAnswer Confirmation(const QString& text, TButtons buttons = TButtons::kYesNo) {
    return Box(TBoxKind::kConfirmation, CaptionOf(TBoxKind::kConfirmation), text, buttons);
  }
  void Warning(const QString& text) { Box(TBoxKind::kWarning, CaptionOf(TBoxKind::kWarning), text, TButtons::kOk); }
  void Error(const QString& text) { Box(TBoxKind::kError, CaptionOf(TBoxKind::kError), text, TButtons::kOk); }
  void Plain(const QString& text) { Box(TBoxKind::kPlain, kAppTitle, text, TButtons::kOk); }
  // The box for a failure no handler caught: error icon, caption "Quelda",
  // and a full stop added unless the text's last character sorts at or
  // before ".".
  void ApplicationError(const QString& text);
  void About() { Box(TBoxKind::kAbout, CaptionOf(TBoxKind::kAbout), kAboutText, TButtons::kOk); }
};

// The boxes and dialogs on screen, owned by a parent window.
class TQtPrompts : public TPrompts {
 public:
  explicit TQtPrompts(QWidget* parent = nullptr) : fParent(parent) {}
  void SetParent(QWidget* parent) { fParent = parent; }
  void SetIcon(const QIcon& icon) { fIcon = icon; }

  TAnswer Box(TBoxKind kind, const QString& caption, const QString& text, TButtons buttons) override;
  TAnswer ListBox(TBoxKind kind, const QString& caption, const QString& text, const QStringList& items,
                  TButtons buttons) override;
  bool Execute(TFileDialog& dialog) override;

 private:
  TAnswer ShowBox(TBoxKind kind, const QString& caption, const QString& text, const QStringList& items,
                  TButtons buttons);

  QWidget* fParent;
  QIcon fIcon;
};

}  // namespace quelda::app
