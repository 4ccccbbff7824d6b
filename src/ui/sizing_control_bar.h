// The resizable docking bar on which every pane of the main window is built: a QDockWidget hosting one
// dialog, docked at any side of the frame or floating, with a remembered size per state (docked at the
// top or bottom, docked left or right, floating) that it applies when it docks or floats, updates when
// the user resizes it, and keeps in the registry store between runs.
//
// QMainWindow negotiates the dock rows, draws the splitters and tracks their drags; the bar keeps what a
// user or another part can observe: sizes, minima, the dock-bar id and the persistence.
#pragma once

#include <QDockWidget>
#include <cstdint>
#include <string>

#include "ui/sizing_bar_sizes.h"

class QMainWindow;

class CSizingControlBar : public QDockWidget, public SizingBarSizes {
  Q_OBJECT

 public:
  // Control ids of the dock bars the bar can sit in.
  static constexpr int32_t kDockBarTop = 59419;
  static constexpr int32_t kDockBarLeft = 59420;
  static constexpr int32_t kDockBarRight = 59421;
  static constexpr int32_t kDockBarBottom = 59422;
  static constexpr int32_t kDockBarFloat = 59423;

  // Sizing style flags.
  static constexpr uint32_t kSizingEdgeLeft = 0x01;
  static constexpr uint32_t kSizingEdgeRight = 0x02;
  static constexpr uint32_t kSizingEdgeTop = 0x04;
  static constexpr uint32_t kSizingEdgeBottom = 0x08;
  static constexpr uint32_t kSizingShowEdges = 0x10;
  static constexpr uint32_t kSizingResizeChild = 0x20;

  explicit CSizingControlBar(QWidget* parent = nullptr);
  ~CSizingControlBar() override;

  // Makes the bar a child of `frame` with the caption as its title and the object name "SCBar-<id>"
  // (under which the frame's saveState finds it). False without a frame.
  virtual bool CreateBar(const std::string& caption, QMainWindow* frame, int32_t controlId, uint32_t style = 0);
  // The same with every remembered size set to `defaultSize` first (the gripper flag is not used).
  virtual bool CreateSizedBar(const std::string& caption, QMainWindow* frame, ISize defaultSize, bool gripper,
                              int32_t controlId, uint32_t style = 0);
  virtual void LoadBarSizes(const char* profile);
  virtual void SaveBarSizes(const char* profile);
  // Every sizing bar of the frame.
  static void LoadAllBarSizes(QMainWindow* frame, const char* profile);
  static void SaveAllBarSizes(QMainWindow* frame, const char* profile);

  bool IsBarFloating() const;
  bool IsDockedTopOrBottom() const;
  int32_t ControlId() const { return nControlId; }

  uint32_t dwSizingStyle = 0;
  uint32_t dwBarStyle = 0;
  int32_t bKeepSize = 0;      // just docked: the size to apply is still on its way
  int32_t nDockBarId = 0;
  int32_t nEdgeWidth = 5;
  int32_t nControlId = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The dock state changed: the bar now sits in nDockBarId.
  virtual void OnDockStateChanged() {}
  QMainWindow* Frame() const;

 private:
  void FollowDockState();
  void ApplyRememberedSize();
  void ApplyMinimum();
};
