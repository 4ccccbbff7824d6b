// A pane of the main frame's status bar. Panes 1 to 6 are as wide as their set width, or as the widest
// text they have shown since, so that a read-out is never cut off while the bar has room. Pane 0 (a
// stretching pane) takes the width the others leave, and at least what its text needs. When the bar is
// too narrow for every pane, panes 1 to 5 give up width towards their texts' widths first, and below
// that all share what there is instead of overlapping.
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
  // The stretching pane, without a frame: it asks for its text's width, up to `maxWidth`, whatever it
  // shows (prompts, the idle text), and the bar gives it whatever the other panes leave over.
  void Stretch(int32_t maxWidth);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  // What the pane needs to show `text` whole: the text, its indent and the frame.
  int32_t NeededWidth(const QString& text) const;

  int32_t width_ = 0;
  int32_t widest_ = 0;
  bool keepWidth_ = false;
  int32_t stretchMax_ = 0;  // a stretching pane's largest claim; 0 for a pane of set width
};
