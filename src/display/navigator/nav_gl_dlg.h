// CNavGLdlg: the dialog of the "3D navigation" pane: the 3D navigator beside the orientation presets,
// one level of undo, the background colour and saving the picture.
#pragma once

#include <QWidget>
#include <cstdint>

class CImgGLwin;
class CPallaskopDoc;
class QGroupBox;
class QLabel;
class QPushButton;

class CNavGLdlg : public QWidget {
  Q_OBJECT

 public:
  enum ControlId : int32_t {
    kIdDefault = 1020,
    kIdBackground = 1022,
    kIdPreset1 = 1023,
    kIdPreset2 = 1024,
    kIdUndo = 1025,
    kIdSaveAs = 1026,
    kIdPlaceholder = 1013,
    kIdNavigator = 1070,
  };

  // withoutGL forces a navigator without an OpenGL context.
  explicit CNavGLdlg(QWidget* parent = nullptr, bool withoutGL = false);
  ~CNavGLdlg() override;

  // The document whose "GL background color" the pane keeps and the navigator takes as its background,
  // and the view the navigator reports picked points to (either may be null).
  void AttachDocument(CPallaskopDoc* document, QObject* view);
  // Places the buttons and the navigator for a pane of cx x cy; a pane narrower than 160 or lower than
  // 192 keeps its layout.
  void LayoutNavGLControls(int32_t cx, int32_t cy);

  void OnDefault();
  void OnPreset1();
  void OnPreset2();
  void OnUndo();
  void OnBackground();
  void OnSaveAs();

  CImgGLwin* Navigator() const { return navigator_; }
  QPushButton* Button(int32_t id) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnInitDialog(bool withoutGL);
  QPushButton* AddButton(int32_t id, const char* caption, int x, int y, void (CNavGLdlg::*handler)());
  void Preset(int preset);

  CImgGLwin* navigator_ = nullptr;
  CPallaskopDoc* document_ = nullptr;
  QGroupBox* orientation_ = nullptr;
  QLabel* placeholder_ = nullptr;
};
