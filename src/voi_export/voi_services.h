// The document's VOI services as this subsystem provides them: the 3D-distance pane's refill and the
// document's commands that add a point and show the pane, and the multi-VOI pane taking a box dragged in
// the views. The list copy and the log records keep the
// document's own defaults.
#pragma once

#include <functional>

#include "document/document_services.h"

class C3DROIDlg;
class DistancePointsPane;

class VoiServices : public IVoiServices {
 public:
  // `pane` answers the "3D dist" pane (null while there is none).
  // `multiVoi` answers the multi-VOI pane's dialog (null while there is none).
  VoiServices(std::function<DistancePointsPane*()> pane, std::function<C3DROIDlg*()> multiVoi)
      : pane_(std::move(pane)), multiVoi_(std::move(multiVoi)) {}

  void UpdateVoiFromSelection(CPallaskopDoc& doc, int32_t entry, bool selectAfter) override;
  void FillPointList(CPallaskopDoc& doc, int32_t highlightedRow) override;
  void OnAddDistancePoint(CPallaskopDoc& doc) override;
  void OnViewDistancePoints(CPallaskopDoc& doc) override;

 private:
  DistancePointsPane* Pane() const { return pane_ ? pane_() : nullptr; }
  std::function<DistancePointsPane*()> pane_;
  std::function<C3DROIDlg*()> multiVoi_;
};

void InstallVoiServices(CPallaskopDoc& doc, std::function<DistancePointsPane*()> pane,
                        std::function<C3DROIDlg*()> multiVoi = nullptr);
