/*
 * Adds two floating pane entries to the frame's pane table: each has its bar id, its title, its
 * default size and a factory that builds its bar on the frame.
 */
#include "voi_export/voi_panes.h"

#include "document/document_host.h"
#include "ui/pane_table.h"
#include "voi_export/distance_dlg.h"
#include "voi_export/multi_voi_dlg.h"

void RegisterVoiPanes(PaneTable& table, std::function<CPallaskopDoc*()> document,
                      std::function<CPallaskopView*()> view) {
  table.Add({BarId(FramePane::kDistance3D), kPaneDistance3D, {350, 304}, PaneDock::kFloating,
             [document](QMainWindow& frame) -> CSizingControlBarCF* { return new C3DDistBar(document, &frame); }});
  // The multi-VOI bar's factory captures both callbacks by value; the distance bar gets only the
  // document callback.
  table.Add({BarId(FramePane::kMultiVoi), kPaneMultiVoi, {500, 300}, PaneDock::kFloating,
             [document, view](QMainWindow& frame) -> CSizingControlBarCF* {
               return new C3DROIBar(document, view, &frame);
             }});
}
