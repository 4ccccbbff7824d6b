// Composing overlay slices: for each primary slice of a range, read the primary and the two neighbouring
// slices of every secondary, map them into the primary grid, combine them in colour and hand the result
// to the caller's buffer, to bitmap files and, for "Regulate", to per-layer mask files.
//
// What the composition needs of the document is `OverlaySource`; the program's source reads the document
// through its accessors (src/registration/overlay_document.h), tests give their own. The composition keeps
// no state outside its arguments: up to four reader threads compose different slices of one set-up at
// once. Only the user-interface thread asks for more than five slices, the only runs that open the
// progress window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "registration/engine/overlay_setup.h"

// The progress window of a long composition (user-interface thread only).
class OverlayProgress {
 public:
  virtual ~OverlayProgress() = default;
  // Lets the program run; true when the user asked to stop.
  virtual bool StopRequested() = 0;
  virtual void Show(int32_t percent, const std::string& text) = 0;
};

// The document as the composition reads it. Everything but OpenProgress may be called from reader
// threads at once and only reads.
class OverlaySource {
 public:
  virtual ~OverlaySource() = default;
  virtual bool OverlayMode() const = 0;
  // The primary's and the secondaries' series records; null when the document has none.
  virtual const DatasetInfo* PrimaryRecord() const = 0;
  virtual const DatasetInfo* SecondaryRecord() const = 0;
  // A file of the primary series (the first secondary's without primary) and the sequence digits.
  virtual std::string CurrentFile() const = 0;
  virtual int8_t SequenceDigits() const = 0;
  // A file of secondary series i (0-based); its sequence number is replaced per slice.
  virtual std::string SecondaryFile(int32_t i) const = 0;
  // Colour of secondary i: blue, green, red, 0 as a little-endian word.
  virtual uint32_t LayerColour(int32_t i) const = 0;
  // Reads image `file` as width x height packed samples of `bytes` bytes, rows in the order the document's
  // reader delivers them. 0 on success, else an error code for IoErrorText.
  virtual int32_t ReadSlice(const std::string& file, int32_t bytes, uint8_t* out, int32_t width,
                            int32_t height) = 0;
  // The progress window, or null where there is none.
  virtual std::unique_ptr<OverlayProgress> OpenProgress() = 0;
};

// Where a composition goes besides the caller's buffer.
struct OverlayTargets {
  uint8_t* rgb = nullptr;  // one slice, rows of `stride` bytes; null: an internal buffer
  size_t stride = 0;       // 0: 3 x width bytes
  std::string outputName;  // a file name with a sequence number; empty: no files
  bool writeMasks = false; // mask files, made only in "Regulate"
  // Where the mask file of a name is written (a staging folder beside it); null: under the name.
  std::function<std::string(const std::string& name)> maskPlace;
};

// Composes primary slices [first, end) (sequence numbers of the series that governs: the primary's, or
// the secondaries' without primary), stepping by the series' step. Non-zero when every slice was composed
// and every file written; otherwise 0 with the reasons appended to `reason` (which is cleared first). A
// failed composition or write is reported and the run goes on; a failed read ends it, as does Stop.
// A slice whose position lies outside the secondary series is composed without that layer.
int32_t ComposeOverlayImages(OverlaySource& doc, std::string& reason, const OverlaySetup& setup, int32_t first,
                             int32_t end, const OverlayTargets& targets);

// Row bytes of a 24-bit bitmap of `width` pixels: 3 x width padded to 4.
inline size_t BitmapRowBytes24(int32_t width) { return (size_t(width) * 3 + 3) & ~size_t{3}; }
