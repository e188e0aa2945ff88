// The clipboard side of the tools menu: what the clipboard holds, in the
// form the saved-clipboard file records it, and a small viewer of it.
#pragma once

#include <QDialog>

#include <vector>

#include "tools/Clipboard.h"

class QClipboard;
class QListWidget;
class QMimeData;
class QPlainTextEdit;

namespace quelda::app {

// The clipboard's formats in the order the file records them: its text, if
// any, as format 1 (GBK) and 13 (UTF-16LE), then every other format the
// clipboard lists that has data, numbered 0xC000, 0xC001, ... in the order
// listed and named by its type. The X selection protocol's own targets
// (TARGETS, MULTIPLE, TIMESTAMP, ...) are no content and are left out.
std::vector<tools::ClipboardFormat> ClipboardFormats(const QMimeData* data);

// The MIME types on the clipboard and its text, kept up to date.
class TClipboardViewer : public QDialog {
  Q_OBJECT

 public:
  explicit TClipboardViewer(QWidget* parent = nullptr);

  QListWidget* Formats() const { return fFormats; }
  QPlainTextEdit* Text() const { return fText; }

 private:
  void Refresh();

  QClipboard* fClipboard;
  QListWidget* fFormats;
  QPlainTextEdit* fText;
};

}  // namespace quelda::app
