// The window over status pane 6 that draws the scale bar. The pane's layout keeps it on the pane, one
// pixel inside its left, top and right edges.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class CPaneStatic : public QWidget {
  Q_OBJECT

 public:
  // `statusPane` finds the widget of a status-bar pane by its number (null when there is none).
  explicit CPaneStatic(std::function<QWidget*(int)> statusPane, QWidget* parent = nullptr);

  // Puts the window over status pane n, once.
  void CreateInStatusPane(int pane, const std::string& text);
  // Repaints the window where its pane now is.
  void FitToStatusPane();

  std::string sText;
  int32_t bCreated = 0;
  int32_t bShown = 0;  // 1 draws the bar
  int32_t iPane = -1;
  float fZoom = 0;
  float fPixelSize = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<QWidget*(int)> statusPane_;
};
