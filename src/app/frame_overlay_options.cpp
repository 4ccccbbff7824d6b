// The overlay dialog of "Change Image-overlay Options ..." (see frame_overlay_options.h).
#include "app/frame_overlay_options.h"

#include <algorithm>

#include "app/main_frame.h"
#include "platform/qt/modal_dialog.h"
#include "registration/img_overlay_dlg.h"

// Without a document, both digit counts keep the model's defaults.
bool FrameOverlayOptions::Run(const OverlayOptionsRequest& request, OverlayOptionsResult& result) {
  CPallaskopDoc* doc = frame_.Doc();
  OverlayDialogModel model;
  model.Setup = request.setup;
  model.primaryFile = request.primaryPath;
  if (doc) model.primaryDigits = model.secondaryDigits = int8_t(doc->Dataset().nSeqDigits);
  // At most kMaxOverlaySecondaries layers are copied. When the label or colour lists are shorter
  // than the names, the model keeps its own values for the rest.
  for (size_t i = 0; i < request.layerNames.size() && i < size_t(kMaxOverlaySecondaries); ++i) {
    model.secondaryFiles[i] = request.layerNames[i];
    if (i < request.layerLabels.size()) model.legendTexts[i] = request.layerLabels[i];
    // Only the low 24 bits of a colour count, and 0 there keeps the model's colour. Layer i fills
    // colour slot i + 1, so slot 0 is never set from the request.
    if (i < request.layerColours.size() && (request.layerColours[i] & 0xFFFFFF) != 0)
      model.colours[i + 1] = request.layerColours[i] & 0xFFFFFF;
  }
  std::copy(std::begin(request.setup.Weight), std::end(request.setup.Weight), model.Weight);
  std::copy(std::begin(request.setup.RangeLow), std::end(request.setup.RangeLow), model.RangeLow);
  std::copy(std::begin(request.setup.RangeHigh), std::end(request.setup.RangeHigh), model.RangeHigh);
  model.combineMode = request.setup.CombineMode;
  model.loadIn3D = request.loaded3D;
  model.currentSlice = request.currentSlice;
  model.transformEdits = {request.setup.ShiftX, request.setup.ShiftY, request.setup.ShiftZ, request.setup.Rotation};
  CImgOverlayDlg dialog(model, doc, &frame_);
  // A dialog that is not accepted leaves `result` untouched.
  if (platform::ExecDialog(dialog) != QDialog::Accepted) return false;
  result.setup = model.Setup;
  result.answer = OverlayAnswerOf(model);
  return true;
}
