#include "voi_export/voi_services.h"

#include "document/pallaskop_doc.h"
#include "voi_export/distance_points_pane.h"

void VoiServices::FillPointList(CPallaskopDoc&, int32_t highlightedRow) {
  if (DistancePointsPane* pane = Pane()) pane->FillPointList(highlightedRow);
}

void VoiServices::OnAddDistancePoint(CPallaskopDoc&) {
  if (DistancePointsPane* pane = Pane()) pane->OnAddDistancePoint();
}

void VoiServices::OnViewDistancePoints(CPallaskopDoc&) {
  if (DistancePointsPane* pane = Pane()) pane->OnViewDistancePoints();
}

void InstallVoiServices(CPallaskopDoc& doc, std::function<DistancePointsPane*()> pane) {
  doc.Services().voi = std::make_unique<VoiServices>(std::move(pane));
}
