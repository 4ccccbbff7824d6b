// CDataRangeDlg, "Adjust display range": the histogram of the current dataset with two range markers for
// the display window, the window's ends as "Left" and "Right" (grey values, or attenuation or Hounsfield
// units), "Reset", "Save" and "OK". Every accepted change goes straight to the document's display window.
// The decisions are DataRangeLogic's; this dialog shows them.
#pragma once

#include <QDialog>

#include "platform/qt/window_messages.h"
#include "ui/curve_win.h"
#include "ui/data_range_logic.h"

class CPallaskopDoc;
class QLineEdit;
class QPushButton;

class CDataRangeDlg : public QDialog {
  Q_OBJECT

 public:
  CDataRangeDlg(CPallaskopDoc& doc, QWidget* parent = nullptr);
  ~CDataRangeDlg() override;

  // Bounds the window, shows it in the edits and markers as asked and hands it to the document.
  void ApplyRange(float low, float high, bool edits, bool markers, bool document);
  void OnEditChange();
  void OnReset();
  void OnSave();
  void OnPlotDoubleClick();
  platform::LResult OnUpdateMinMax(platform::WParam wParam, platform::LParam lParam);

  DataRangeLogic logic;
  CCurveWin cwHistogram;
  QLineEdit* leftEdit;
  QLineEdit* rightEdit;
  QPushButton* resetButton;
  QPushButton* saveButton;
  QPushButton* okButton;

 private:
  void Initialise();
  void WriteEdit(QLineEdit* edit, const std::string& text);

  CPallaskopDoc& doc_;
};

// Runs the dialog modally over the document (the image-control pane's "Range..." button).
void RunDataRangeDialog(CPallaskopDoc& doc, QWidget* parent);
