// IDocumentEvents: what happens in the document that the user interface shows. The view, the
// image-control pane, the navigator, the instance link and the frame subscribe (CPallaskopDoc::Subscribe) and pull what they
// draw through the document; an event asks nothing back, so no subscriber re-enters a document call in
// progress through it. Subscribers override the events they follow.
#pragma once

#include <cstdint>

// What a DisplayChanged event tells the subscribers to show again (bits of its mask).
enum DisplayChange : int32_t {
  kDisplayPanesReset = 1,     // the view makes its panes anew for the dataset and the viewing mode
  kDisplayLayout = 2,         // the view lays its panes out again
  kDisplayViewRepaint = 4,    // the view repaints its panes
  kDisplayInfoPane = 8,       // the view's information pane redraws (the annotation changed)
  kDisplayNavigator = 16,     // the 3D navigator redraws
  kDisplayControls = 32,      // the image-control pane reads the document again (ranges and positions)
  kDisplayRangeLabel = 64,    // the image-control pane writes its range label again (window or unit)
  kDisplayImageControl = 128, // the image-control pane repaints
  kDisplayNavigatorScene = 256, // the 3D navigator takes the point and the slices' textures again
  kDisplayTitle = 512,          // the frame writes its caption again (the link or busy state it shows changed)
  kDisplaySources8 = 1024,      // the volume moved to 8-bit pages: the three panes hold 8-bit sources and
                                // map their values again
  kDisplayPalette = 2048,       // the panes of View().paneColourScale rebuild their colour tables (the
                                // colour limits, its type and gamma); a colour pane applies the limits
  kDisplayValueMapping = 4096,  // the view maps its panes' values again (the value unit changed) and repaints
  kDisplayProfileCleared = 8192, // the profile line goes and the profile pane hides
  kDisplayColourType = 16384,   // the four image panes take the colour-scale type View().iColorType
  kDisplayEnabled = 32768,      // the view and the pane bars' dialogs are enabled unless a command keeps
                                // the document busy (Busy().BusyFlag)
  kDisplayRegistrationPoint = 65536,  // the 3D registration pane shows its views at the document's point
  kDisplaySources16 = 131072,   // the volume in memory was dropped: the three panes hold 16-bit sources again
  kDisplayRoiState = 262144,    // the view applies View().iRoiState (VOI boxes shown) to its panes again
};

// What a DatasetClosed event tells went (bits of its mask).
enum ClosedPart : int32_t {
  kClosedProfile = 1,      // the profile line (the profile pane hides)
  kClosedImages = 2,       // the volume: the view's four image panes are emptied
  kClosedDescription = 4,  // the dataset's description: the image-control pane's side image is emptied
};

class IDocumentEvents {
 public:
  virtual ~IDocumentEvents() = default;

  // The views are being cut (busy: input to the panes, the image-control pane and the navigator waits,
  // dropped files are refused) or the cut has ended.
  virtual void BusyChanged(bool /*busy*/) {}
  // The views of `mask` (1 TRA, 2 COR, 4 SAG) were cut at the point of interest, which is set.
  virtual void SlicesCut(int32_t /*mask*/) {}
  // The bin shown changed; the memory volume holds it.
  virtual void BinChanged(int32_t /*bin*/) {}
  // A move of the point of interest has ended: `cut` when the views were cut there (the point is the
  // document's), `redrawNow` when the panes repaint at once.
  virtual void PointMoved(bool /*cut*/, bool /*redrawNow*/) {}
  // What is shown must follow the document: `what` is a mask of DisplayChange bits; each subscriber
  // takes the bits of its windows and reads what it draws from the document.
  virtual void DisplayChanged(int32_t /*what*/) {}
  // The own link record holds a new position (or a new session) for the other running instances; the
  // instance link sends it when it may.
  virtual void LinkRecordReady() {}
  // The dataset was closed (also to open another one or the same one again): `what` is a mask of
  // ClosedPart bits. The profile pane takes the statistics preference again and the navigator resets.
  virtual void DatasetClosed(int32_t /*what*/) {}
  // The ROIs of the image panes of `panes` (TRA 1, COR 2, SAG 4, the single 2D pane 8) are set as
  // View().paneRois holds them.
  virtual void PaneRoisSet(int32_t /*panes*/) {}
};
