// The "Calibration (3-ball)  Pre-processing " command over the program's document and 2D pane: the
// calibration core's host implemented by the document's accessors and operations and the host's pane
// calls, the progress in the program's progress dialog and the value prompts in CAskValueDlg.
#pragma once

#include <functional>

class CPallaskopDoc;
struct BallSearchRequest;

// Runs the command on the document (none: nothing happens). `onSearch` (tests) sees each search.
void OnBallCalibration(CPallaskopDoc* doc, const std::function<void(BallSearchRequest&)>& onSearch = nullptr);
