// CNavGLBar: the "3D navigation" docking pane. It hosts the CNavGLdlg; closing the pane resets the
// navigator's camera and textures (the orientation and the geometry stay).
#pragma once

#include "ui/sizing_control_bar_cf.h"

class CNavGLdlg;
class PaneTable;

inline constexpr const char* kPaneNavigation3D = "3D navigation";

// Adds the 3D navigator's pane to the frame's pane table; without OpenGL it shows no scene.
void RegisterNavigatorPane(PaneTable& table);

class CNavGLBar : public CSizingControlBarCF {
  Q_OBJECT

 public:
  explicit CNavGLBar(QWidget* parent = nullptr, bool withoutGL = false);
  ~CNavGLBar() override;

  CNavGLdlg* Dialog() const { return dialog_; }

 protected:
  void OnHideBar(bool floating) override;

 private:
  CNavGLdlg* dialog_;
};
