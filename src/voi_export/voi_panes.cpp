#include "voi_export/voi_panes.h"

#include "document/document_host.h"
#include "ui/pane_table.h"

MultiVoiPlaceholder::MultiVoiPlaceholder(QWidget* parent) : QWidget(parent) { SayNotImplemented(this); }
Distance3DPlaceholder::Distance3DPlaceholder(QWidget* parent) : QWidget(parent) { SayNotImplemented(this); }

void RegisterVoiPanes(PaneTable& table) {
  table.Add({BarId(FramePane::kDistance3D), kPaneDistance3D, {350, 304}, PaneDock::kFloating,
             MakeDialogBar<Distance3DPlaceholder>});
  table.Add({BarId(FramePane::kMultiVoi), kPaneMultiVoi, {500, 300}, PaneDock::kFloating,
             MakeDialogBar<MultiVoiPlaceholder>});
}
