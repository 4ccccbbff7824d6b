// "Save As Raw Data" (32897): the current dataset as one raw data file with an Interfile header beside
// its images. In 2D every image is loaded in turn and checked against the first; in 3D the loaded
// volume is written. A failure shows its reasons in an "Error" box and keeps the old files.
#pragma once

class CPallaskopDoc;
class QWidget;

void OnSaveRawData(CPallaskopDoc* doc, QWidget* owner);
