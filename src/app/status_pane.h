// A pane of the main frame's status bar (panes 1 to 6): as wide as its set width, or as the widest text
// it has shown since, so that a read-out is never cut off while the bar has room. When the bar is too
// narrow for every pane, the panes give up width towards their texts' widths first, and below that
// share what there is instead of overlapping.
#pragma once

#include <QLabel>
#include <cstdint>

class CStatusPane : public QLabel {
 public:
  explicit CStatusPane(QWidget* parent = nullptr);

  // The width the user chose (or the default); forgets the widest text shown.
  void SetWidth(int32_t width);
  int32_t Width() const { return width_; }
  // Shows `text`, widening the pane for it (up to `maxWidth`) when it is wider than the pane.
  void ShowText(const QString& text, int32_t maxWidth);
  // A pane that something else draws into (the scale bar) never gives up width.
  void KeepWidth() { keepWidth_ = true; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  // What the pane needs to show `text` whole: the text, its indent and the frame.
  int32_t NeededWidth(const QString& text) const;

  int32_t width_ = 0;
  int32_t widest_ = 0;
  bool keepWidth_ = false;
};
