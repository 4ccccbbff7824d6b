// The document's VOI services as this subsystem provides them: the 3D-distance pane's refill and the
// document's commands that add a point and show the pane. The list copy and the log records keep the
// document's own defaults.
#pragma once

#include <functional>

#include "document/document_services.h"

class DistancePointsPane;

class VoiServices : public IVoiServices {
 public:
  // `pane` answers the "3D dist" pane (null while there is none).
  explicit VoiServices(std::function<DistancePointsPane*()> pane) : pane_(std::move(pane)) {}

  void FillPointList(CPallaskopDoc& doc, int32_t highlightedRow) override;
  void OnAddDistancePoint(CPallaskopDoc& doc) override;
  void OnViewDistancePoints(CPallaskopDoc& doc) override;

 private:
  DistancePointsPane* Pane() const { return pane_ ? pane_() : nullptr; }
  std::function<DistancePointsPane*()> pane_;
};

void InstallVoiServices(CPallaskopDoc& doc, std::function<DistancePointsPane*()> pane);
