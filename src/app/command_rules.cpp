/*
 * Decides whether each command that the frame or framework owns is enabled and ticked, working
 * only from a CommandSnapshot. Small predicates group the mode tests and the conditions that
 * several commands share. FrameCommandUpdate switches on the command id and combines these
 * predicates into a decided CommandUpdate. Ids that have no rule get the default, undecided
 * update, which leaves the item as it is.
 */
#include "app/command_rules.h"

#include "platform/paths.h"

namespace {

// Every update built here is decided. `checked` passes through unchanged, so an item can show a
// tick while it is disabled; EnableTick is the variant that drops the tick.
CommandUpdate Enable(bool enabled, bool checked = false) { return {true, enabled, checked}; }
// Ticked only while enabled.
CommandUpdate EnableTick(bool enabled, bool tick) { return {true, enabled, enabled && tick}; }

// Idle means nothing is being read and the worker is not busy; either counter being non-zero fails
// it.
bool Idle(const CommandSnapshot& s) { return s.reading == 0 && s.busy == 0; }
bool ThreeViewMode(int32_t mode) { return mode == 2 || mode == 3; }
bool Registration3DMode(int32_t mode) { return mode == 5 || mode == 7; }
bool Registration2DMode(int32_t mode) { return mode == 4 || mode == 6; }

// With no document, opening is always allowed; with one, it needs no read in progress and no
// comparison.
bool CanOpen(const CommandSnapshot& s) { return !s.hasDocument || (s.reading == 0 && !s.comparison); }

// With a document, animation needs either a 3D load of more than one slice or, in mode 1, more
// than one found file. For example, loaded3D with loadedSlices 1 in mode 2 gives false.
bool CanAnimate(const CommandSnapshot& s) {
  if (!s.hasDocument) return true;
  return s.reading == 0 && !s.comparison && ((s.loaded3D && s.loadedSlices > 1) || (s.mode == 1 && s.filesFound > 1));
}

// Dataset types 1 to 42 qualify. Types up to 18 also need shadow3D, and type 41 also needs rgb3D.
// For example, type 10 with shadow3D false fails, while type 20 passes without it. The path must
// be at least 5 characters long and the dataset must hold more than one image.
bool CanLoadFor3D(const CommandSnapshot& s) {
  const int32_t type = s.datasetType;
  // Float TIFF series (42) load like f4f ones, through the data range found at opening.
  return s.hasDocument && Idle(s) && s.pathLength >= 5 && type >= 1 && (type <= 41 || type == 42) && s.images > 1 &&
         (s.shadow3D || type > 18) && (type != 41 || s.rgb3D);
}

// The extension is compared without case, so "TIF" passes. Beyond that, either a time-bin name or
// dataset type 10 with a non-zero listMode is enough.
bool CanSortImages(const CommandSnapshot& s) {
  return s.mode == 1 && platform::EqualsNoCase(s.extension, "tif") &&
         (s.timeBinName || (s.datasetType == 10 && s.listMode != 0));
}

// Mode groups are tested in order: 2 or 3, then 5 or 7, then 1, then 4 or 6. Any other mode
// disables rotation. A highlighted view is required only in the first two groups.
bool CanRotate(const CommandSnapshot& s) {
  if (ThreeViewMode(s.mode)) return s.AnyHighlighted() && s.reading == 0;
  if (Registration3DMode(s.mode)) return s.AnyHighlighted() && !s.registration3DBusy;
  if (s.mode == 1) return s.reading == 0;
  if (Registration2DMode(s.mode)) return !s.registration2DBusy;
  return false;
}

// Unlike rotation, shifting in mode 1 needs an active comparison, and the registration groups need
// their window to be visible.
bool CanShift(const CommandSnapshot& s) {
  if (Registration3DMode(s.mode)) return s.registration3DVisible && !s.registration3DBusy && s.AnyHighlighted();
  if (s.mode == 1) return s.comparison && s.reading == 0;
  if (Registration2DMode(s.mode)) return s.registration2DVisible && !s.registration2DBusy;
  return false;
}

// The tick always follows `shown`, even while disabled. Modes 5 and 7 enable the toggle
// unconditionally, and modes outside both groups disable it.
CommandUpdate ToggleView(const CommandSnapshot& s, bool shown) {
  bool enabled = false;
  if (ThreeViewMode(s.mode))
    enabled = s.loaded3D && s.busy == 0 && s.orthogonalViews;
  else if (Registration3DMode(s.mode))
    enabled = true;
  return Enable(enabled, shown);
}

// Identical to SavesSeries except that a running animation disables the single-image save.
bool SavesSingleImage(const CommandSnapshot& s, bool shown) {
  return !s.animating && s.loaded3D && shown && s.reading == 0 && s.mode != 1;
}

bool SavesSeries(const CommandSnapshot& s, bool shown) { return s.loaded3D && shown && s.reading == 0 && s.mode != 1; }

// VOI commands apply in mode 1, or in mode 2 once a 3D load exists.
bool VoiCommandsApply(const CommandSnapshot& s) { return (s.loaded3D && s.mode == 2) || s.mode == 1; }

}  // namespace

// Ids that share a rule fall through to one return.
CommandUpdate FrameCommandUpdate(int32_t id, const CommandSnapshot& s) {
  switch (id) {
    // ---- Actions ----
    case 32799: return Enable(CanAnimate(s), s.animating);
    case 32853: return Enable(s.animating);
    case 32928: return EnableTick(s.loaded3D && s.mode == 2, s.linkOn);
    case 57601:
    case 32931: return Enable(CanOpen(s));
    case 32826: return Enable(CanLoadFor3D(s));
    // Only the path length and the mode are checked here, not hasDocument.
    case 32935: return Enable(s.pathLength >= 5 && s.mode != 4 && s.mode != 5);
    // Besides idle reading (0), 2D registration also accepts reading value 11, and 3D registration
    // on the next line accepts 10.
    case 32905: return Enable(s.hasDocument && (s.reading == 0 || s.reading == 11) && s.busy == 0);
    case 32907: return Enable(s.hasDocument && (s.reading == 0 || s.reading == 10) && s.busy == 0);
    case 32937: return Enable(CanSortImages(s));
    case 32933:
      return EnableTick((s.mode == 1 || s.mode == 2) && (s.datasetType == 20 || s.datasetType == 23),
                        s.multiVoiVisible);
    case 32810: return Enable(VoiCommandsApply(s));
    case 32802: return Enable(SavesSingleImage(s, s.coronalShown));
    case 32806: return Enable(SavesSingleImage(s, s.sagittalShown));
    case 32857: return Enable(!s.animating && s.reading == 0 && (s.loaded3D || s.mode == 1));
    case 32804: return Enable(SavesSeries(s, s.coronalShown));
    case 32808: return Enable(SavesSeries(s, s.sagittalShown));
    case 32855: return Enable(!s.animating && s.reading == 0 && s.images >= 2);
    case 32896: return Enable(true);
    case 57665: return Enable(true);
    // ---- View ----
    case 32938:
    case 32939:
    case 32914:
    case 32916: return Enable(CanRotate(s));
    case 32900:
    case 32911:
    case 32912:
    case 32913: return Enable(CanShift(s));
    // Ticked while singleVoi is positive, whether or not the item is enabled.
    case 32924: return Enable(VoiCommandsApply(s), s.singleVoi > 0);
    case 32774: return ToggleView(s, s.coronalShown);
    case 32776: return ToggleView(s, s.sagittalShown);
    case 32829: return Enable(true, s.imageControlVisible);
    case 32814:
      return Enable(s.mode != 1 && s.loaded3D && s.coronalShown && s.sagittalShown && s.reading == 0,
                    s.navigatorVisible);
    // The tick is shown only while the worker is not busy.
    case 32793: return Enable(s.loaded3D || s.mode == 1, s.profileVisible && s.busy == 0);
    case 32811: return Enable(s.pathLength > 3);
    case 59393: return Enable(true, s.statusBarVisible);
    case 59392: return Enable(true, s.toolBarVisible);
    // ---- Options and Advanced ----
    case 32797:
    case 32927:
    case 32934: return Enable(true);
    case 32883: return Enable(s.hasDocument && s.overlay);
    case 32873: return Enable(s.loaded3D || s.mode == 1);
    case 32881: return EnableTick(s.engineering && !s.comparison, s.thermalShift);
    case 32897:
    case 32877:
    case 32899:
    case 32902:
    case 32901: return Enable(true);
    // ---- framework and keys ----
    case 57667:
    case 57669:
    case 57670:
    case 57680:
    case 57681:
    case 32800:
    case 32915: return Enable(true);
    default: return {};  // 32795 decides nothing: its update only stops the animation
  }
}
