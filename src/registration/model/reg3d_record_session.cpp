// The session's side of the co-registration record and of the data information: which logs, which
// pixel sizes, what the record writes and what it gives back.
#include <cmath>

#include "dataset/file_names.h"
#include "registration/model/reg3d_session.h"

namespace reg3d {

// The log belongs to the target's first channel file and uses the digit count found when that side
// was loaded.
std::optional<std::string> Reg3DSession::TargetLog() const {
  return RegistrationLogPath(side[kTarget].files[0], side[kTarget].digits);
}

std::optional<std::string> Reg3DSession::ReferenceLog() const {
  return RegistrationLogPath(side[kReference].files[0], side[kReference].digits);
}

// Zeros when there is no common matrix; TransformOfRecord then produces non-finite shifts and
// refuses the record.
std::array<float, 3> Reg3DSession::CommonPixel() const {
  if (!common) return {0, 0, 0};
  return {common->pixelSizeX, common->pixelSizeY, common->pixelSizeZ};
}

// Writes the same record into the log of every target channel. Channel files shorter than 4
// characters are skipped. A name too short for a log clears failedLog; a failed write names that
// log.
bool Reg3DSession::WriteTransformToLogs(std::string& failedLog) const {
  const RegSideData& t = side[kTarget];
  const std::string values = FormatRecordValues(RecordValuesOf(regTransform, CommonPixel()));
  for (int i = 0; i < t.Count(); ++i) {
    const std::string& file = t.files[size_t(i)];
    if (file.size() < 4) continue;
    const std::optional<std::string> log = RegistrationLogPath(file, t.digits);
    if (!log) {
      failedLog.clear();
      return false;
    }
    // The stored reference is the reference side's first channel file.
    if (!WriteRegistrationRecord(*log, side[kReference].files[0], values, flipX, flipY)) {
      failedLog = *log;
      return false;
    }
  }
  return true;
}

bool Reg3DSession::ReadTargetRecord(RegistrationRecord& record, bool checkReference, int digits) const {
  const std::optional<std::string> log = TargetLog();
  if (!log) return false;
  const std::string& reference = side[kReference].files[0];
  // The reference name is checked only on request, and the stored name is not otherwise asked for.
  return ReadUsableRecord(record, *log, checkReference ? &reference : nullptr, false, digits);
}

bool Reg3DSession::ReadUsableRecord(RegistrationRecord& record, const std::string& log, const std::string* reference,
                                    bool wantName, int digits) const {
  // A record is usable only if it reads as valid and its shifts also fit the shift bounds in
  // common pixels.
  return ReadRegistrationRecord(record, log, reference, wantName, digits) && RecordTransform(record.values).has_value();
}

std::optional<RegTransform> Reg3DSession::RecordTransform(const std::array<float, 9>& values) const {
  std::optional<RegTransform> t = TransformOfRecord(values, CommonPixel());
  if (!t) return t;
  // A shift that the shift edits would not take puts the target out of every view: no record.
  const float shifts[3] = {t->shiftX, t->shiftY, t->shiftZ};
  for (int axis = 0; axis < 3; ++axis)
    if (!(std::fabs(double(shifts[axis])) < ShiftBound(axis))) return std::nullopt;
  return t;
}

void Reg3DSession::CarryTransformAcrossLoad() {
  // Kept in micrometres so the transform survives a change of common pixel size; nothing is
  // carried without a common matrix.
  if (common) carriedTransform = RecordValuesOf(regTransform, CommonPixel());
}

// Returns true whenever a carried transform existed, even if it no longer converts. The carried
// value is dropped in either case.
bool Reg3DSession::TakeCarriedTransform() {
  if (!carriedTransform) return false;
  std::array<float, 9> values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = float((*carriedTransform)[i]);
  carriedTransform.reset();
  if (const std::optional<RegTransform> t = TransformOfRecord(values, CommonPixel())) regTransform = *t;
  return true;
}

bool Reg3DSession::TakeRecord(const std::array<float, 9>& values) {
  const std::optional<RegTransform> t = RecordTransform(values);
  if (!t) return false;
  regTransform = *t;
  // Both sides' views are marked stale so that they are redrawn with the new transform.
  tarViewsStale = refViewsStale = true;
  return true;
}

std::optional<VoiGeometry> Reg3DSession::RegistrationVoiGeometry() const {
  const RegChannel* ref = side[kReference].Channel(0);
  const RegChannel* tar = side[kTarget].Channel(0);
  // Needs a built common matrix, channel 0 on both sides and the reference's on-disk descriptor.
  if (!commonMatrix || !ref || !tar || !side[kReference].dscp) return std::nullopt;
  return MakeVoiGeometry(*side[kReference].dscp, ref->image.dscp, tar->image.dscp, fixedGeometry != 0);
}

DataInfoSource Reg3DSession::DataInfo() const {
  DataInfoSource s;
  s.threeD = true;
  for (int i : {kTarget, kReference}) {
    const RegSideData& d = side[size_t(i)];
    DataInfoSide& out = i == kTarget ? s.target : s.reference;
    // A side counts as present only with state, at least 4 digits, a first file longer than those
    // digits, and a descriptor.
    out.present = d.state != 0 && d.digits > 3 && d.files[0].size() > size_t(d.digits) && d.dscp;
    out.loaded = out.present && d.Loaded();
    if (!out.present) continue;
    const ImgDscp& disk = *d.dscp;
    out.name = GetFilePrefix(d.files[0], int8_t(d.digits));
    out.width = disk.width;
    out.height = disk.height;
    out.pixelX = disk.pixelSizeX;
    out.pixelY = disk.pixelSizeY;
    out.pixelZ = disk.pixelSizeZ;
    out.zStart = disk.zStart;
    out.slices = disk.NrSlice;
    out.seqStep = d.dsInfo.iSeqStep;
    out.pelsPerMetreX = d.bmih.biXPelsPerMeter;
    out.pelsPerMetreY = d.bmih.biYPelsPerMeter;
    if (const RegChannel* ch = d.Channel(0); ch && out.loaded) {
      out.loadedX = ch->image.dscp.pixelSizeX;
      out.loadedY = ch->image.dscp.pixelSizeY;
    }
  }
  s.bothLoaded = s.target.loaded && s.reference.loaded && commonMatrix && common;
  s.useTargetResolution = useTargetResolution;
  if (s.bothLoaded) {
    const ImgDscp& r = side[kReference].channels[0]->image.dscp;
    s.loadedWidth = r.width;
    s.loadedHeight = r.height;
    s.loadedDepth = r.NrSlice;
    s.loadedPixelX = r.pixelSizeX;
    s.loadedPixelY = r.pixelSizeY;
    s.loadedZStart = r.zStart;
    const ImgDscp& t = side[kTarget].channels[0]->image.dscp;
    // The target's loaded pixel size relative to the common one, and 0 when the common size is not
    // positive. For example, 0.01 / 0.005 gives 2.
    s.ratioX = common->pixelSizeX > 0 ? t.pixelSizeX / common->pixelSizeX : 0;
    s.ratioY = common->pixelSizeY > 0 ? t.pixelSizeY / common->pixelSizeY : 0;
  }
  return s;
}

// Converts micrometres to millimetres; Z is the sequence step, at least 1, times X. For example, 5
// microns with step 3 gives 0.015 mm.
void Reg3DSession::SetSidePixelSize(int sideIndex, float micrometres) {
  RegSideData& d = side[size_t(sideIndex)];
  if (!d.dscp) return;
  d.dscp->pixelSizeX = d.dscp->pixelSizeY = micrometres / 1000;
  d.dscp->pixelSizeZ = float(std::max(d.dsInfo.iSeqStep, 1)) * d.dscp->pixelSizeX;
}

}  // namespace reg3d
