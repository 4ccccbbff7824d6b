/*
 * Registers the image-based sorting pane in the frame's pane table as a floating dialog bar built
 * from GatingPlaceholder, a widget whose constructor calls SayNotImplemented.
 */
#include "projection_tools/gating_pane.h"

#include "document/document_host.h"
#include "ui/pane_table.h"

GatingPlaceholder::GatingPlaceholder(QWidget* parent) : QWidget(parent) { SayNotImplemented(this); }

void RegisterProjectionPanes(PaneTable& table) {
  table.Add({BarId(FramePane::kGatingSort), kPaneGatingSort, {484, 524}, PaneDock::kFloating,
             MakeDialogBar<GatingPlaceholder>});
}
