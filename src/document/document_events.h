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
  kDisplayTitle = 512,          // the frame writes its caption again (the link state it shows changed)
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
};
