// The band at the top of a page: a bold caption and a comment line on a
// vertical gradient from the highlight colour to the window colour.
#pragma once

#include <QString>
#include <QWidget>

namespace quelda::app {

class TPageHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 60;

  TPageHeader(const QString& caption, const QString& comment, QWidget* parent = nullptr);

  const QString& Caption() const { return fCaption; }
  const QString& Comment() const { return fComment; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString fCaption;
  QString fComment;
};

}  // namespace quelda::app
