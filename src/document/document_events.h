// IDocumentEvents: what happens in the document that the user interface shows. The view, the
// image-control pane, the navigator, the instance link and the frame subscribe (CPallaskopDoc::Subscribe) and pull what they
// draw through the document; an event asks nothing back, so no subscriber re-enters a document call in
// progress through it. Subscribers override the events they follow.
#pragma once

#include <cstdint>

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
  // The own link record holds a new position (or a new session) for the other running instances; the
  // instance link sends it when it may.
  virtual void LinkRecordReady() {}
};
