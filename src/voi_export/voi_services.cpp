/*
 * Forwards the document's VOI service calls to the 3D-distance pane or the multi-VOI dialog, each
 * fetched through its callback at the moment of the call. When a callback is empty or answers
 * null, the call does nothing, so the document may call these at any time.
 */
#include "voi_export/voi_services.h"

#include "document/pallaskop_doc.h"
#include "voi_export/distance_points_pane.h"
#include "voi_export/multi_voi_dlg.h"

void VoiServices::UpdateVoiFromSelection(CPallaskopDoc&, int32_t entry, bool selectAfter) {
  if (C3DROIDlg* dialog = multiVoi_ ? multiVoi_() : nullptr) dialog->UpdateVoiFromSelection(entry, selectAfter);
}

void VoiServices::FillPointList(CPallaskopDoc&, int32_t highlightedRow) {
  if (DistancePointsPane* pane = Pane()) pane->FillPointList(highlightedRow);
}

void VoiServices::OnAddDistancePoint(CPallaskopDoc&) {
  if (DistancePointsPane* pane = Pane()) pane->OnAddDistancePoint();
}

void VoiServices::OnViewDistancePoints(CPallaskopDoc&) {
  if (DistancePointsPane* pane = Pane()) pane->OnViewDistancePoints();
}

void InstallVoiServices(CPallaskopDoc& doc, std::function<DistancePointsPane*()> pane,
                        std::function<C3DROIDlg*()> multiVoi) {
  // Assigning to the unique_ptr destroys any VOI services object the document held before.
  doc.Services().voi = std::make_unique<VoiServices>(std::move(pane), std::move(multiVoi));
}
