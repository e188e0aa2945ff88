/*
 * Stores and loads the main window's five placement integers in an INI file through QSettings, in
 * the file beside the executable or under the XDG config folder. Read changes only the fields
 * whose keys it finds and can parse, so a caller fills a TPlacement with defaults first and then
 * calls Read. Write creates the folder, sets all five keys in one group and syncs to learn whether
 * the file was written.
 */
#include "app/WindowPlacement.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "tools/Platform.h"

namespace quelda::app {
namespace {

const QString kSection = QStringLiteral("settings");

}  // namespace

QString TWindowPlacement::DefaultFile() {
  const QString beside = QCoreApplication::applicationDirPath();
  // A writable program folder wins, so a copy run from its own folder keeps its settings beside
  // it.
  if (!beside.isEmpty() && ::access(QFile::encodeName(beside).constData(), W_OK) == 0)
    return beside + QStringLiteral("/quelda.ini");
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated like an unset one.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/quelda/quelda.ini");
}

void TWindowPlacement::Read(TPlacement& p) const {
  // With no file there is nothing to read, and every field keeps the caller's value.
  if (!QFileInfo::exists(fFile)) return;
  QSettings ini(fFile, QSettings::IniFormat);
  ini.beginGroup(kSection);
  const auto read = [&ini](const char* key, int& field) {
    const QVariant v = ini.value(QLatin1String(key));
    // Missing, or a list ("1,2"); a value this process wrote may come back as a number.
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) return;
    const QByteArray text = v.toString().toUtf8();
    // The field changes only when TryStrToInt yields a value; otherwise the earlier value stays.
    if (auto n = tools::TryStrToInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))))
      field = *n;
  };
  read("Left", p.left);
  read("Top", p.top);
  read("Width", p.width);
  read("Height", p.height);
  read("State", p.state);
}

bool TWindowPlacement::Write(const TPlacement& p) const {
  // Creates the folder on a first write, for example ~/.config/quelda.
  QDir().mkpath(QFileInfo(fFile).absolutePath());
  QSettings ini(fFile, QSettings::IniFormat);
  ini.beginGroup(kSection);
  ini.setValue(QStringLiteral("Left"), p.left);
  ini.setValue(QStringLiteral("Top"), p.top);
  ini.setValue(QStringLiteral("Width"), p.width);
  ini.setValue(QStringLiteral("Height"), p.height);
  ini.setValue(QStringLiteral("State"), p.state);
  ini.endGroup();
  // sync writes the file now, so status can report a failed write.
  ini.sync();
  return ini.status() == QSettings::NoError;
}

}  // namespace quelda::app
