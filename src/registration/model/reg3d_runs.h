// The automatic registrations of the 3D registration pane without a toolkit: the region a run compares
// (the VOI as the main view's panes draw it), the checks "Register all" makes before it starts, the
// pseudo-3D loop over the three views with the view registration handed in, and the texts of the runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image3d.h"
#include "platform/rect_types.h"
#include "registration/engine/search_run.h"

namespace reg3d {

// The VOI of one pane as a run reads it: the ROI rectangle in pane-image pixels (rows counted downwards,
// exclusive right and bottom), the pane image's size and the ROI's visible state (at least 1 when drawn).
struct PaneVoi {
  IRect rect;
  int32_t width = 0;
  int32_t height = 0;
  int32_t visible = 0;
};

// A region of an image in rows counted upwards from its bottom row (the order of the bitmap's storage).
struct Region2D {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
};
struct Region3D {
  int32_t x0 = 0, y0 = 0, z0 = 0, width = 0, height = 0, depth = 0;
};

// The VOI box of a pane with its vertical axis counted upwards: x0 = left, y0 = H - bottom, w = right -
// left, h = bottom - top; not cut.
Region2D PaneVoiBox(const PaneVoi& pane);
// The region a single view registers: the box moved onto the image (negative origins become 0) and cut
// to the image's right and top edges.
Region2D ViewRegion(const PaneVoi& pane);
// The box of a true-3D run: x and y from the X-Y pane, z from the X-Z pane (negative origins become 0).
Region3D True3DRegion(const PaneVoi& xy, const PaneVoi& xz);

// "Register all"'s checks. The message (with its "\n" lines) when the VOI is not visible in every pane
// (asked of pseudo-3D runs only), else empty.
std::string VoiNotVisibleMessage(const std::array<PaneVoi, 3>& panes);
// True when the box of the X-Y pane or the height of the X-Z pane's box leaves its image.
bool VoiBeyondDisplayBox(const PaneVoi& xy, const PaneVoi& xz);
extern const char* const kVoiBeyondMessage;

// The views a pseudo-3D iteration registers, from the order entries (settings[1..3]): the list ends at
// the first entry that is negative, above 2 or equal to the one before it.
std::vector<int> Pseudo3DViewOrder(const std::array<int32_t, 4>& settings);
// The progress of entry `position` of iteration `iteration` (from 0) of `iterations`.
int32_t Pseudo3DPercent(int position, int iteration, int iterations);

// What the pseudo-3D loop asks of its caller.
struct Pseudo3DHooks {
  // Registers one view and composes its result into the transform: 0 done (cost set), 1 failed,
  // 2 interrupted.
  std::function<int(int view, double& cost)> registerView;
  // The dialog's text and percentage before each view.
  std::function<void(const std::string& text, int32_t percent)> progress;
  // The transform was set back to the one before the last iteration: show it.
  std::function<void()> restored;
};

// The outcome of RunPseudo3D: 0 done or cancelled, 1 failed; the final state text.
struct Pseudo3DOutcome {
  int32_t code = 0;
  bool cancelled = false;
  std::string stateText;
};

// The pseudo-3D loop: settings[0] iterations over the views of the order; `transform` is the session's
// transform, which the registrar changes and the loop may set back.
Pseudo3DOutcome RunPseudo3D(RegTransform& transform, const std::atomic<int32_t>& cancel,
                            const std::array<int32_t, 4>& settings, const Pseudo3DHooks& hooks);

// How a search is driven: a Stop asked for before the thread starts, the progress of a true-3D search
// (called on every poll), and the run itself: it polls and joins the thread and returns the outcome
// with its text appended to the messages (the pane's RunRegistrationSearch, or RunSearchThread).
struct SearchDriver {
  std::function<bool()> stopRequested;
  std::function<void(const std::string& text, int32_t percent)> progress;
  std::function<RegRunOutcome(RegistrationRun& run, std::string& messages)> run;
};

class Reg3DSession;

// What a true-3D search did: its stages (2: at half resolution, then at full), the iterations of each
// (a single full-resolution stage counts in the second), whether the start was kept because neither stage
// ended below its cost, whether its cost was strictly lower than theirs, and the cost of the result.
struct True3DSearchResult {
  int32_t stages = 1;
  std::array<int32_t, 2> iterations{0, 0};
  bool startKept = false;
  double cost = 0;
  bool startBetter = false;
};

// The search of a true-3D run on channel 0 of both sides inside `box` (reference voxels), starting from
// the session's transform within its ranges. 0: the session's transform holds the result (common
// pixels) and `result` what the search did; 1 failed (also for channels other than 8-bit or 16-bit
// grey); 2 stopped before the search (the cancel cell is then 2). Failure texts go to `messages`.
int32_t SearchTrue3D(Reg3DSession& session, const Region3D& box, const SearchDriver& driver, std::string& messages,
                     True3DSearchResult& result);

// One view's search on two W x H byte images (rows in storage order) inside `region`: shifts within
// +-shiftRange (frozen below 0.001), rotation within +-rotationRange. 0 with the result, 1 failed.
struct ViewSearchResult {
  float dx = 0, dy = 0, rotation = 0;
  double cost = 0;
};
int32_t SearchView(const std::vector<uint8_t>& target, const std::vector<uint8_t>& reference, int32_t width,
                   int32_t height, const Region2D& region, float shiftRange, float rotationRange,
                   std::atomic<int32_t>& cancel, const SearchDriver& driver, std::string& messages,
                   ViewSearchResult& result);
// A display bitmap's rows (8-bit as they are, 24-bit as (b + g + r) / 3) into W x H bytes; false for
// another depth.
bool GreyRowsOf(const uint8_t* pixels, int32_t width, int32_t height, uint32_t rowBytes, int32_t bitCount,
                std::vector<uint8_t>& out);
// "X-Y view(TRA) registration: ..." of a view's result, or its "no change" text.
std::string ViewResultText(int view, const ViewSearchResult& r, bool changed);

// Texts of the runs.
// The progress of a search of `stages` stages (the iteration counts on through them).
std::string True3DProgressText(int32_t iteration, int32_t costCell, int32_t percent, int32_t stages);
std::string True3DDoneText(const RegTransform& t, const True3DSearchResult& result);
// "X-Y (TRA)", "X-Z (COR)", "Z-Y (SAG)"
const char* ViewName(int view);
// "X-Y(TRA)", "X-Z(COR)", "Z-Y(SAG)"
const char* ViewNameShort(int view);

}  // namespace reg3d
