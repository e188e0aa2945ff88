// Between the tools' byte strings and Qt's text: the tools' own texts are
// UTF-8; file names are bytes, which need not be UTF-8 at all.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace quelda::app {

// A text of the tools (UTF-8).
QString FromUtf8(std::string_view text);

// A file name's bytes as they show: bytes that are no UTF-8 show as U+FFFD.
QString NameText(std::string_view bytes);

// The bytes of a file name the toolkit gives as text (a dialog's choice, a
// handed-over argument). nullopt when the text holds U+FFFD: the name's own
// bytes were lost on the way, and another file may bear the replaced name.
std::optional<std::string> NameBytes(const QString& text);

// The bytes of a local file's URL (a drop): its percent-encoded path
// decoded to bytes, which keeps a name that is no UTF-8 exact.
std::string LocalFileBytes(const QUrl& url);

// The box text refusing a name that cannot be carried exactly.
QString UnreadableNameText(const QString& shown);

}  // namespace quelda::app
