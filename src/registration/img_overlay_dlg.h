// The modal "Image overlay/combine options" dialog over OverlayDialogModel: the layer list, weights,
// combine mode, current slice, transform edits with their up-downs, "Load in 3D", "Save..." of the
// transformed primary, previews of a layer or of the combined slice in the main image pane, and the
// histogram of a shown 16-bit layer whose markers set the layer's window.
#pragma once

#include <QDialog>
#include <QSpinBox>
#include <functional>

#include "document/pallaskop_doc.h"
#include "registration/model/overlay_dialog_model.h"
#include "registration/model/overlay_layer_preview.h"

class CCurveWin;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// An up-down that reports the click's delta before the value changes.
class OverlayUpDown : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  std::function<void(int)> onStep;
  void stepBy(int steps) override {
    if (onStep) onStep(steps);
    QSpinBox::stepBy(steps);
  }
};

class CImgOverlayDlg : public QDialog {
 public:
  static constexpr int kTemplateId = 154;
  static constexpr const char* kCaption = "Image overlay/combine options";

  // `doc` may be null (no previews).
  CImgOverlayDlg(OverlayDialogModel& model, CPallaskopDoc* doc, QWidget* parent = nullptr);

  // The list's rows and the histogram as shown, for tests and the screenshot.
  QTreeWidget* List() const { return list_; }
  CCurveWin* Histogram() const { return histogram_; }
  // Shows a list row in the main image pane: a layer at the current slice (its histogram for 16 bits),
  // or "Combined" composed.
  bool ShowOverlayEntry(int row, std::string& reason);
  // A double click on a row: the primary reloaded, removed or loaded; a secondary's weight and window.
  void OnEditSecondary(int row);
  // The histogram's markers moved (fractions x 1e8 of its x range).
  void OnHistogramRange(int64_t wParam, int64_t lParam);
  // "Save...": writes the primary series transformed by the set-up; the names of slices not read or not
  // written are shown in one box.
  void SaveTransformedPrimary();

  void accept() override;

 private:
  void RefreshOverlayList(int row, bool noPreview);
  void ReadControls();
  void StepTransform(OverlayTransformField field, int delta);
  void LeaveTransformEdit(OverlayTransformField field);
  int SelectedRow() const;
  void ShowHistogram(const OverlayLayerHistogram& shown);
  void EnableTransformControls();

  OverlayDialogModel& model_;
  OverlayDialogFiles files_;
  CPallaskopDoc* doc_;
  QTreeWidget* list_ = nullptr;
  CCurveWin* histogram_ = nullptr;
  QPushButton* weightButtons_[2] = {};
  QCheckBox* load3D_ = nullptr;
  QCheckBox* unify_ = nullptr;
  QComboBox* combine_ = nullptr;
  QLineEdit* sliceEdit_ = nullptr;
  QSpinBox* sliceUpDown_ = nullptr;
  QLineEdit* edits_[4] = {};
};

// What the dialog answers after OK besides its set-up.
OverlayDialogAnswer OverlayAnswerOf(const OverlayDialogModel& model);

// Runs the dialog for the document's opening of a multi-channel dataset: the proposal's primary and
// layers in, the set-up and the answer out. True on OK.
bool RunChannelOverlayDialog(CPallaskopDoc& doc, const OverlayProposal& proposal, OverlaySetup& setup,
                             OverlayDialogAnswer& answer);
