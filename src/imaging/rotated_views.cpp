// The three views of a registration volume through a common centre, after the registration transform
// and the displayed rotation. A volume in memory is cut obliquely; a paged one only allows a turn
// within the slice plane and is cut page by page.
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/rotated_views.h"

#include "imaging/image3d.h"
#include "imaging/oblique_slice.h"
#include "imaging/orientation_frame.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"

namespace {

// Added to the messages when a paged volume would need a tilt, a registration rotation or a shift,
// because the paged path can only turn slices within the slice plane.
constexpr const char* kPagedNeeds3D =
    "Not implemented: 3D rotation/shift required, but data is kept in a memory-mapped file. \n";
constexpr const char* kNoImage = "Image volume is not initialized properly: no image found. \n";

// Every shift and angle must be finite; a single NaN or infinity makes CuttableVolume refuse the
// whole call.
bool Finite(const RegTransform& t) {
  for (float v : {t.shiftX, t.shiftY, t.shiftZ, t.alpha, t.beta, t.gamma})
    if (!std::isfinite(v)) return false;
  return true;
}

// A null flag never cancels. The extractors poll it only before each page or cut, so a cancel
// takes effect at the next step and not in the middle of one.
bool Cancelled(const std::atomic<int32_t>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// A null progress is ignored; values above 100 are written as 100.
void Report(std::atomic<int32_t>* progress, int32_t percent) {
  if (progress) progress->exchange(std::min(percent, 100));
}

// The displayed in-plane turn of the slices, -theta, in degrees.
double InPlaneTurn(const OrientationFrame& orient) {
  // theta is the angle of the frame's x axis about world z, folded into [0, 360). For example, an
  // x axis of (0, 1, 0) gives theta 90 and a turn of -90.
  double theta = std::atan2(double(orient.xAxis.y), double(orient.xAxis.x)) * 180.0 / kFramePi;
  while (theta < 0) theta += 360.0;
  // Angles within 0.001 of 360 become 0, so a nearly unrotated frame gives a turn of 0 and the
  // transaxial copy skips RotateImage.
  if (theta > 359.999) theta = 0;
  return -theta;
}

// Same tolerance as GetInPlaneAngle: a z axis whose z part is off 1 by 1e-6 or more leaves the
// slice plane.
bool Tilted(const OrientationFrame& orient) { return std::fabs(orient.zAxis.z - 1.0f) >= 1e-6f; }

// What MakeGeometry derives from the transform and the centre. R stays the identity unless some
// angle exceeds 1e-6.
struct Geometry {
  OrientationFrame R;  // the registration rotation
  Vector3 shift;       // in voxels of the rotated frame
  Vector3 centre;
  bool rotated = false;
  bool shifted = false;
};

// Rotations are applied in a space scaled to the x pixel size, so that they are isotropic. y and z
// are multiplied by ry and rz before rotating and divided back afterwards. For example, pixel
// sizes 1, 1, 2 give rz 2, so a z shift of 3 becomes 6 before the rotation.
Geometry MakeGeometry(const ImgDscp& d, const Vector3& centre, const OrientationFrame& orient,
                      const RegTransform* transform) {
  Geometry g;
  g.centre = centre;
  const float ry = d.pixelSizeY / d.pixelSizeX, rz = d.pixelSizeZ / d.pixelSizeX;
  if (transform) {
    const RegTransform& t = *transform;
    if (std::fabs(t.alpha) > 1e-6f || std::fabs(t.beta) > 1e-6f || std::fabs(t.gamma) > 1e-6f) {
      g.R.SetEulerAngles(t.alpha, t.beta, t.gamma);
      g.rotated = true;
    }
    if (std::fabs(t.shiftX) > 1e-6f || std::fabs(t.shiftY) > 1e-6f || std::fabs(t.shiftZ) > 1e-6f) {
      g.shift = {t.shiftX, t.shiftY, t.shiftZ};
      g.shifted = true;
      // The shift is given in the rotated frame. FrameToWorld carries it to world axes in
      // isotropic units, and it is then rescaled to voxels.
      if (g.rotated) {
        const Vector3 p = g.R.FrameToWorld({t.shiftX, ry * t.shiftY, rz * t.shiftZ});
        g.shift = {p.x, p.y / ry, p.z / rz};
      }
    }
  }
  // c0 is the volume centre in isotropic units, with z at half the slice count as in WrapForCut.
  // The centre's offset from c0 is turned by R and converted back to voxels.
  if (std::fabs(orient.rotation.w - 1.0f) > 1e-7f || g.rotated) {
    const Vector3 c0(d.centreX, ry * d.centreY, float(d.NrSlice) * 0.5f * rz);
    const Vector3 v(centre.x - c0.x, ry * centre.y - c0.y, rz * centre.z - c0.z);
    const Vector3 p = g.R.FrameToWorld(v);
    g.centre = {c0.x + p.x, (c0.y + p.y) / ry, (c0.z + p.z) / rz};
  }
  return g;
}

// The volume in memory as the oblique cutter reads it, with its voxel ratios and centre.
bool WrapForCut(const Image3D& image, VolumeBuffer& volume) {
  const ImgDscp& d = image.dscp;
  const bool wide = d.elementKind == 2;
  const uint8_t channels = uint8_t(wide ? 1 : d.elementKind);
  const int32_t wrapped = wide ? volume.WrapVolumeMemory<uint16_t>(image.pMemory, d.width, d.height, d.NrSlice, 1, 1)
                               : volume.WrapVolumeMemory<uint8_t>(image.pMemory, d.width, d.height, d.NrSlice,
                                                                  channels, 1);
  if (!wrapped) return false;
  volume.m_pixelSize = d.pixelSizeX;
  volume.m_ratioYX = d.pixelSizeY / d.pixelSizeX;
  volume.m_ratioZX = d.pixelSizeZ / d.pixelSizeX;
  volume.m_centreX = d.centreX;
  volume.m_centreY = d.centreY;
  volume.m_centreZ = float(d.NrSlice) * 0.5f;
  return true;
}

// What ExtractRotatedViews refuses whatever the centre: a transform that is not finite, a volume
// without size, element size or pixel sizes.
bool CuttableVolume(const ImgDscp& d, const RegTransform* transform) {
  // A null transform is accepted; only the volume's own fields are checked then.
  if (transform && !Finite(*transform)) return false;
  return d.width >= 1 && d.height >= 1 && d.NrSlice >= 1 && ElementBytes(d.elementKind) != 0 &&
         PixelSizeDefined(d.pixelSizeX) && PixelSizeDefined(d.pixelSizeY) && PixelSizeDefined(d.pixelSizeZ);
}

int32_t ExtractPagedViews(const Image3D& image, const Vector3& centre, double turn, void* outTRA, void* outCOR,
                          void* outSAG, std::atomic<int32_t>* progress, const std::atomic<int32_t>* cancel);
int32_t ExtractObliqueViews(const Image3D& image, const OrientationFrame& R, const Vector3& shift,
                            const Vector3& centre, const OrientationFrame& orient, void* outTRA, void* outCOR,
                            void* outSAG, std::atomic<int32_t>* progress, const std::atomic<int32_t>* cancel,
                            const int32_t* outSize);

}  // namespace

// Clears the messages, then validates, builds the geometry, reports 0 and chooses the paged or the
// in-memory path. It returns 0 on refusal, failure, cancel or exception; only the two refusals
// below add text. A null output pointer skips that view.
int32_t ExtractRotatedViews(const Image3D& image, std::string& messages, const Vector3& centre,
                            const OrientationFrame& orient, const RegTransform* transform, void* outTRA,
                            void* outCOR, void* outSAG, std::atomic<int32_t>* progress,
                            const std::atomic<int32_t>* cancel, const int32_t* outSize) {
  messages.clear();
  try {
    const ImgDscp& d = image.dscp;
    if (!CuttableVolume(d, transform)) return 0;
    const Geometry g = MakeGeometry(d, centre, orient, transform);
    Report(progress, 0);
    // When both pages and memory are present, the pages are used.
    if (image.pPages) {
      if (Tilted(orient) || g.rotated || g.shifted) {
        messages += kPagedNeeds3D;
        return 0;
      }
      return ExtractPagedViews(image, g.centre, InPlaneTurn(orient), outTRA, outCOR, outSAG, progress, cancel);
    }
    if (!image.pMemory) {
      messages += kNoImage;
      return 0;
    }
    return ExtractObliqueViews(image, g.R, g.shift, g.centre, orient, outTRA, outCOR, outSAG, progress, cancel,
                               outSize);
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {

// total counts progress steps: 1 for the transaxial page, plus one per slice for each of the
// coronal and sagittal views. rowBytes takes kind as bytes per element, so 16-bit rows are width *
// 2.
int32_t ExtractPagedViews(const Image3D& image, const Vector3& centre, double turn, void* outTRA, void* outCOR,
                          void* outSAG, std::atomic<int32_t>* progress, const std::atomic<int32_t>* cancel) {
  const ImgDscp& d = image.dscp;
  MemManager* pages = image.pPages;
  const int32_t kind = d.elementKind;
  const uint8_t values = uint8_t(kind == 2 ? 1 : kind);
  const int32_t total = (outTRA ? 1 : 0) + (outCOR ? d.NrSlice : 0) + (outSAG ? d.NrSlice : 0);
  if (total == 0) return 1;
  const size_t rowBytes = size_t(d.width) * kind;
  int32_t steps = 0;
  if (outTRA) {
    if (Cancelled(cancel)) return 0;
    // The transaxial page is the centre z rounded half up, so 4.5 gives page 5. A centre outside
    // the pages fails.
    const double z = std::floor(double(centre.z) + 0.5);
    if (!(z >= 0 && z < pages->PageCount())) return 0;
    MemPage page;
    if (!page.AttachPage(pages, int32_t(z), 1, 0, 0)) return 0;
    // The mapped page stays as it is: the turn is made on a copy.
    auto copyRows = [&](auto& plane) {
      std::remove_reference_t<decltype(plane)> turned;
      turned.CopyImage(plane);
      if (turned.IsEmpty()) return false;
      if (std::fabs(turn) > 1e-4) turned.RotateImage(turn, 1, values, 1.0f, false, nullptr, true);
      // The turned copy must still hold the volume's rows and row bytes; its first d.height rows
      // are copied to outTRA.
      if (turned.m_height < d.height || size_t(turned.m_width) * (kind == 2 ? 2 : 1) < rowBytes) return false;
      for (int32_t y = 0; y < d.height; ++y)
        std::memcpy(static_cast<uint8_t*>(outTRA) + y * rowBytes, turned.Row(y), rowBytes);
      return true;
    };
    if (!(kind == 2 ? copyRows(page.m_plane16) : copyRows(page.m_plane8))) return 0;
    Report(progress, int32_t(100.0 / total + 0.5));
    steps = 1;
  }
  if (!outCOR && !outSAG) return 1;
  // Both cross lines pass through the rounded centre x and y, which must lie inside the slice.
  const double cx = std::floor(double(centre.x) + 0.5), cy = std::floor(double(centre.y) + 0.5);
  if (!(cx >= 0 && cx < d.width && cy >= 0 && cy < d.height)) return 0;
  const size_t sagBytes = size_t(d.height) * kind;
  // Page i supplies row i of the coronal view and row i of the sagittal view. The loop stops at
  // the smaller of the page count and the slice count.
  for (int32_t i = 0; i < pages->PageCount() && i < d.NrSlice; ++i) {
    if (Cancelled(cancel)) return 0;
    MemPage page;
    if (!page.AttachPage(pages, i, 1, 0, 0)) return 0;
    uint8_t* row = outCOR ? static_cast<uint8_t*>(outCOR) + i * rowBytes : nullptr;
    uint8_t* col = outSAG ? static_cast<uint8_t*>(outSAG) + i * sagBytes : nullptr;
    const bool ok = kind == 2 ? page.m_plane16.GetRotatedCrossLines(turn, int32_t(cx), int32_t(cy),
                                                                     reinterpret_cast<uint16_t*>(row),
                                                                     reinterpret_cast<uint16_t*>(col), 1, 1, false)
                              : page.m_plane8.GetRotatedCrossLines(turn, int32_t(cx), int32_t(cy), row, col, 1,
                                                                   values, false);
    if (!ok) return 0;
    steps += (outCOR ? 1 : 0) + (outSAG ? 1 : 0);
    Report(progress, int32_t(steps * 100.0 / total + 0.5));
  }
  return 1;
}

// The slice axes are the registration axes carried by the display rotation. Transaxial spans A0
// and A1. Coronal spans A0 and A2, with the second axis scaled by rz. Sagittal spans A1 and A2,
// scaled by ry and rz.
int32_t ExtractObliqueViews(const Image3D& image, const OrientationFrame& R, const Vector3& shift,
                            const Vector3& centre, const OrientationFrame& orient, void* outTRA, void* outCOR,
                            void* outSAG, std::atomic<int32_t>* progress, const std::atomic<int32_t>* cancel,
                            const int32_t* outSize) {
  const ImgDscp& d = image.dscp;
  const float ry = d.pixelSizeY / d.pixelSizeX, rz = d.pixelSizeZ / d.pixelSizeX;
  const Vector3 A0 = orient.RotateByFrame(R.xAxis, 0);
  const Vector3 A1 = orient.RotateByFrame(R.yAxis, 0);
  const Vector3 A2 = orient.RotateByFrame(R.zAxis, 0);
  VolumeBuffer volume;
  if (!WrapForCut(image, volume)) return 0;
  const bool wide = d.elementKind == 2;

  struct View {
    void* out;
    Vector3 u, v;
    ISize size;
    float scaleU, scaleV;
  };
  // outSize holds width, height and depth. For example, {256, 256, 100} makes the coronal view 256
  // x 100; without outSize the volume's own dimensions are used.
  const ISize sizes[3] = {outSize ? ISize{outSize[0], outSize[1]} : ISize{d.width, d.height},
                          outSize ? ISize{outSize[0], outSize[2]} : ISize{d.width, d.NrSlice},
                          outSize ? ISize{outSize[1], outSize[2]} : ISize{d.height, d.NrSlice}};
  const View views[3] = {{outTRA, A0, A1, sizes[0], 1.0f, 1.0f},
                         {outCOR, A0, A2, sizes[1], 1.0f, rz},
                         {outSAG, A1, A2, sizes[2], ry, rz}};
  const int32_t total = (outTRA ? 1 : 0) + (outCOR ? 1 : 0) + (outSAG ? 1 : 0);
  int32_t steps = 0;
  // Views run in the order transaxial, coronal, sagittal. Views without an output are skipped and
  // do not count in total.
  for (const View& view : views) {
    if (!view.out) continue;
    if (Cancelled(cancel)) return 0;
    const int32_t ok =
        wide ? ExtractObliqueSlice(volume, centre, view.u, view.v, static_cast<uint16_t*>(view.out), &view.size,
                                   nullptr, nullptr, view.scaleU, view.scaleV, 1, &shift)
             : ExtractObliqueSlice(volume, centre, view.u, view.v, static_cast<uint8_t*>(view.out), &view.size,
                                   nullptr, nullptr, view.scaleU, view.scaleV, 1, &shift);
    if (!ok) return 0;  // a failed cut fails the call, whatever the later cuts answer
    Report(progress, int32_t(++steps * 100.0 / total + 0.5));
  }
  return 1;
}

}  // namespace

// Computes once what does not depend on the centre: a copy of the transform, the wrapped volume,
// the transaxial axes and the shift. volume_ stays null for a paged volume, a missing image, an
// uncuttable volume or an exception, and CutTransaxial then returns false.
RotatedSliceCutter::RotatedSliceCutter(const Image3D& image, const OrientationFrame& orient,
                                       const RegTransform* transform, const int32_t* outSize)
    : image_(image),
      orient_(orient),
      width_(outSize ? outSize[0] : image.dscp.width),
      height_(outSize ? outSize[1] : image.dscp.height) {
  try {
    if (image.pPages || !image.pMemory || !CuttableVolume(image.dscp, transform)) return;
    if (transform) transform_ = std::make_unique<RegTransform>(*transform);
    // The rotation and shift do not depend on the centre.
    const Geometry g = MakeGeometry(image.dscp, Vector3{}, orient, transform);
    auto volume = std::make_unique<VolumeBuffer>();
    if (!WrapForCut(image, *volume)) return;
    axisU_ = orient.RotateByFrame(g.R.xAxis, 0);
    axisV_ = orient.RotateByFrame(g.R.yAxis, 0);
    shift_ = g.shift;
    // Assigned last, so any earlier return leaves the cutter unusable rather than half set up.
    volume_ = std::move(volume);
  } catch (const std::exception&) {
    volume_.reset();
  }
}

RotatedSliceCutter::~RotatedSliceCutter() = default;

// Each call recomputes the centre through MakeGeometry from the stored transform, then cuts a
// width_ x height_ slice at scale 1 along the precomputed axes.
bool RotatedSliceCutter::CutTransaxial(const Vector3& centre, void* out) const {
  if (!volume_ || !out) return false;
  const ImgDscp& d = image_.dscp;
  const Vector3 at = MakeGeometry(d, centre, orient_, transform_.get()).centre;
  const ISize size{width_, height_};
  return d.elementKind == 2
             ? ExtractObliqueSlice(*volume_, at, axisU_, axisV_, static_cast<uint16_t*>(out), &size, nullptr, nullptr,
                                   1.0f, 1.0f, 1, &shift_) != 0
             : ExtractObliqueSlice(*volume_, at, axisU_, axisV_, static_cast<uint8_t*>(out), &size, nullptr, nullptr,
                                   1.0f, 1.0f, 1, &shift_) != 0;
}
