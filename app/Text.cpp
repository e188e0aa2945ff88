/*
 * Converts between the tools' byte strings and Qt text, and refuses a name whose text carries a
 * replacement mark.
 */
#include "app/Text.h"

namespace quelda::app {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString NameText(std::string_view bytes) { return FromUtf8(bytes); }

std::optional<std::string> NameBytes(const QString& text) {
  if (text.contains(QChar::ReplacementCharacter)) return std::nullopt;
  return text.toStdString();
}

std::string LocalFileBytes(const QUrl& url) {
  // FullyEncoded leaves only ASCII, with every other byte written as a %XX escape, so Latin-1
  // loses nothing and decoding gives back the raw bytes.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QString UnreadableNameText(const QString& shown) {
  return QStringLiteral("无法准确识别文件名，未予使用：     ") + shown;
}

}  // namespace quelda::app
