// "Screen Display ..." (32896): what the image panes show, as painted, saved as 24-bit BMP files, once
// or as a series along the animation axis. With the volume panes the captures are joined into one
// composite picture (voi_export/model/screen_composite.h) with borders in the button colour.
#pragma once

class CPallaskopDoc;
class CPallaskopView;
class QWidget;

// The frame has stopped a running animation first. `owner` parents the prompts.
void OnSaveScreenDisplay(CPallaskopDoc* doc, CPallaskopView* view, QWidget* owner);
