// CNavDlg: the dialog of the "Image control" pane: colour bar, inverse switch, colour-map list,
// smoothing, the display-range button, the T, X, Y and Z position controls and the SPR side image. It
// places its controls from the dialog template and hands every decision to NavPaneLogic.
//
// Sliders are vertical QSliders with inverted appearance and controls, so that position 0 is at the top
// and the logic's positions are the sliders' values. Their actions arrive as the track-bar codes
// (NavScrollCode): single steps 0/1, page steps 2/3, drags 5, Home 6, End 7; a release gives 4 then 8,
// a key release after a key step 8, and a wheel notch 0 (away from the user) or 1 followed by 8.
#pragma once

#include <QWidget>
#include <array>
#include <map>
#include <memory>

#include "display/nav_controls.h"
#include "display/nav_pane_logic.h"
#include "document/document_events.h"

class CColorScale;
class CImageWinEx;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

class CNavDlg : public QWidget, public NavDialogControls, private IDocumentEvents {
  Q_OBJECT

 public:
  explicit CNavDlg(QWidget* parent = nullptr);
  ~CNavDlg() override;

  // The document the pane shows (may be null), and the services it moves it with (null: the default
  // ones over the document).
  void AttachDocument(CPallaskopDoc* doc);
  void SetServices(std::unique_ptr<NavPaneServices> services);
  NavPaneServices& Services() { return *services_; }
  NavPaneLogic& Logic() { return *logic_; }

  // The calls the frame and the document make of the pane.
  void RefreshFromDocument() { logic_->RefreshFromDocument(); }
  void LockNavControls(bool busy) { logic_->LockNavControls(busy); }
  void FormatRangeLabel() { logic_->FormatRangeLabel(); }
  void UpdatePositionControls(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin) {
    logic_->UpdatePositionControls(setSliders, x, y, z, bin);
  }
  void QuickNavigate(int32_t axis) { logic_->QuickNavigate(axis); }
  void LayoutNavControls(int32_t cx, int32_t cy);

  QWidget* Control(int32_t id) const;
  QSlider* Slider(int32_t id) const;
  CColorScale* ColourBar() const { return colourBar_; }
  CImageWinEx* SprImage() const { return spr_; }

  // NavDialogControls
  void Show(int32_t id, bool show) override;
  void Enable(int32_t id, bool enable) override;
  void SetText(int32_t id, const std::string& text) override;
  void SetCheck(int32_t id, bool checked) override;
  void SelectEntry(int32_t id, int32_t index) override;
  void SetRange(int32_t id, int32_t low, int32_t high) override;
  void SetPos(int32_t id, int32_t position) override;
  int32_t Pos(int32_t id) const override;
  int SetColorMap(ColorScaleType type, int32_t low, int32_t high, int32_t gamma) override;
  ColorScaleType BarType() const override;
  int32_t BarLow() const override;
  int32_t BarHigh() const override;
  void SetBarKeepRange(bool keep) override;
  void SetBarNotifyToDialog() override;
  void SetBarPalette(int32_t count, const RgbQuad* entries) override;
  ImagePaneModel& SprPane() override;
  void RedrawSpr(bool now) override;
  void LockSprInput(bool unlock) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The document's events: busy locks the controls, a moved point sets them.
  void BusyChanged(bool busy) override;
  void PointMoved(bool cut, bool redrawNow) override;
  void DisplayChanged(int32_t what) override;
  void CreateControls();
  void ConnectControls();
  void ConnectSlider(QSlider* slider);
  void Scroll(QSlider* slider, int32_t code);

  std::unique_ptr<NavPaneServices> services_;
  std::unique_ptr<NavPaneLogic> logic_;
  std::map<int32_t, QWidget*> controls_;
  CColorScale* colourBar_ = nullptr;
  CImageWinEx* spr_ = nullptr;
};
