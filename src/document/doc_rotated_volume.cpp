// ExtractRotatedVolume: the document's name for the rotated cutter of the registration volumes.
#include "document/image3d.h"
#include "document/pallaskop_doc.h"
#include "imaging/rotated_views.h"

// Hands every argument, the three output buffers and the progress and cancel flags included,
// straight to ExtractRotatedViews and returns its code unchanged; the document reads and changes
// none of its own state here.
int32_t CPallaskopDoc::ExtractRotatedVolume(const Image3D& image, std::string& messages, const Vector3& centre,
                                            const OrientationFrame& orient, const RegTransform* transform,
                                            void* outTRA, void* outCOR, void* outSAG,
                                            std::atomic<int32_t>* progress, const std::atomic<int32_t>* cancel,
                                            const int32_t* outSize) {
  // No argument is checked or converted on the way, so whatever rules hold for the buffers,
  // outSize or a null transform are those of ExtractRotatedViews.
  return ExtractRotatedViews(image, messages, centre, orient, transform, outTRA, outCOR, outSAG, progress, cancel,
                             outSize);
}
