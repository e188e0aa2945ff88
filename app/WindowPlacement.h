// The main window's saved placement: an INI file, section "settings", keys
// Left, Top, Width, Height (the normal, not maximised, rectangle) and State
// (0 normal, 1 minimised, 2 maximised), all decimal integers.
#pragma once

#include <QString>

namespace quelda::app {

struct TPlacement {
  int left = 192;
  int top = 103;
  int width = 543;
  int height = 335;
  int state = 0;

  bool operator==(const TPlacement&) const = default;
};

class TWindowPlacement {
 public:
  explicit TWindowPlacement(QString file) : fFile(std::move(file)) {}

  // quelda.ini beside the executable when that folder is writable, otherwise
  // quelda/quelda.ini in $XDG_CONFIG_HOME (~/.config when unset).
  static QString DefaultFile();

  const QString& File() const { return fFile; }

  // Reads each key into p; a missing file, section or key, or a value that
  // is not a whole number, leaves that field as it was.
  void Read(TPlacement& p) const;
  // Writes all five keys, keeping whatever else the file holds. A file that
  // cannot be written is left alone; false then.
  bool Write(const TPlacement& p) const;

 private:
  QString fFile;
};

}  // namespace quelda::app
