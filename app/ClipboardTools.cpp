/*
 * Reads the clipboard for the tools menu. ClipboardFormats turns a QMimeData into the numbered
 * records the saved-clipboard file uses: text goes out twice in two encodings, and each other
 * non-empty type that is not a protocol target gets the next registered number. TClipboardViewer
 * is a dialog that deletes itself on close, lists the clipboard's MIME types and text, and
 * rebuilds both on every dataChanged.
 */
#include "app/ClipboardTools.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace quelda::app {
namespace {

const QString kPlainText = QStringLiteral("text/plain");

// The targets by which X clients negotiate a selection (ICCCM 2.6.2 and the
// clipboard manager's SAVE_TARGETS); they describe the transfer, not the content.
bool IsSelectionProtocolTarget(const QString& type) {
  static const QStringList kTargets = {
      QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
      QStringLiteral("SAVE_TARGETS"),    QStringLiteral("DELETE"),   QStringLiteral("INSERT_SELECTION"),
      QStringLiteral("INSERT_PROPERTY"),
  };
  return kTargets.contains(type);
}

}  // namespace

std::vector<tools::ClipboardFormat> ClipboardFormats(const QMimeData* data) {
  std::vector<tools::ClipboardFormat> formats;
  if (data == nullptr) return formats;
  const QStringList types = data->formats();
  // Plain text is handled before the loop: the same string becomes two records, one from its
  // standard-string bytes and one from its UTF-16 code units, and the loop skips text/plain so it
  // never gets a number too.
  if (types.contains(kPlainText)) {
    const QString text = data->text();
    formats.push_back({tools::kClipboardText, {}, tools::ClipboardTextBytes(text.toStdString())});
    // The view borrows text's buffer, so text must outlive the call below; size() counts UTF-16
    // code units, not characters.
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    formats.push_back({tools::kClipboardUnicodeText, {}, tools::ClipboardUnicodeTextBytes(utf16)});
  }
  // Example: for text/plain, TARGETS, image/png and text/html, image/png gets
  // kFirstRegisteredFormat and text/html the number after it.
  std::uint32_t number = tools::kFirstRegisteredFormat;
  for (const QString& type : types) {
    if (type == kPlainText || IsSelectionProtocolTarget(type)) continue;
    if (number > 0xFFFF) break;  // format numbers are 16-bit
    const QByteArray bytes = data->data(type);
    if (bytes.isEmpty()) continue;  // no record, so no number either
    formats.push_back({number++, type.toStdString(), bytes.toStdString()});
  }
  return formats;
}

TClipboardViewer::TClipboardViewer(QWidget* parent)
    : QDialog(parent),
      fClipboard(QGuiApplication::clipboard()),
      fFormats(new QListWidget(this)),
      fText(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("ClipboardViewer"));
  setWindowTitle(QStringLiteral("剪切板查看器"));
  setAttribute(Qt::WA_DeleteOnClose);
  fText->setReadOnly(true);

  auto* formatsLabel = new QLabel(QStringLiteral("格式(&F):"), this);
  formatsLabel->setBuddy(fFormats);
  auto* textLabel = new QLabel(QStringLiteral("文本(&T):"), this);
  textLabel->setBuddy(fText);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(formatsLabel);
  layout->addWidget(fFormats, 1);
  layout->addWidget(textLabel);
  layout->addWidget(fText, 3);
  layout->addWidget(buttons);
  resize(420, 360);

  // Connected before the first Refresh; each Refresh rebuilds both views from scratch.
  connect(fClipboard, &QClipboard::dataChanged, this, &TClipboardViewer::Refresh);
  Refresh();
}

void TClipboardViewer::Refresh() {
  const QMimeData* held = fClipboard->mimeData();
  // Both views are cleared first, so a clipboard with no data leaves them empty rather than
  // showing the previous contents.
  fFormats->clear();
  fText->clear();
  if (held == nullptr) return;
  fFormats->addItems(held->formats());
  if (held->hasText()) fText->setPlainText(held->text());
}

}  // namespace quelda::app
