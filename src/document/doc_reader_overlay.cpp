// The reader worker of overlay mode: each plane is composed from the overlay's layers.
#include <cstdlib>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "document/volume_storage.h"
#include "formats/io_errors.h"

// Reads overlay-mode planes for one worker slot: slice first + slot x zStep, then every nWorkers x
// zStep after it, each composed by the overlay service straight into its memory-volume row or
// attached page. Before each slice and once at the end, the slot's count cell and progress word
// take the number done; the final word also carries 100 + status. Status -8 means all slices done,
// -9 stopped by the interrupt flag, anything else a failure described in the slot's error text;
// the result is 1 only for -8 or -9.
int32_t CPallaskopDoc::ReaderThreadOverlay(int32_t slot) {
  const size_t i = size_t(slot);
  int32_t done = 0, status = -8;
  try {
    VolumeBuffer* volume = pVolume.get();
    const bool memory = bVolumeInRam && volume && !volume->m_rows.empty() && volume->m_depth >= 1;
    WorkerProgress[i].exchange(ProgressWord(kWorkerRunning, 0));
    // A paged job needs at least one page in memMain; otherwise the worker fails with status 1.
    if (!memory && memMain.PageCount() < 1) {
      sWorkerError[i] = "Memory for 3D data was not properly initialized.\n ";
      throw 1;
    }
    const int32_t zStep = std::max(iResizeZ, 1);
    const bool fits = pOverlaySetup && pOverlaySetup->PrimaryWidth == imgInfo.biWidth &&
                      pOverlaySetup->PrimaryHeight == std::abs(imgInfo.biHeight);
    const int64_t last = JobLastSlice.load();
    // Example: slot 1, zStep 2, three workers, first slice 10 gives slices 12, 18, 24 and so on,
    // up to and including the last.
    for (int64_t p = int64_t{slot} * zStep + JobFirstSlice.load(); p <= last; p += int64_t{nWorkers} * zStep) {
      if (InterruptFlag.load()) throw -9;
      WorkerCount[i].store(done);
      WorkerProgress[i].exchange(ProgressWord(kWorkerRunning, done));
      const int32_t plane = int32_t(p / zStep);
      MemPage page;
      uint8_t* destination = nullptr;
      if (memory && plane < volume->m_depth) destination = volume->Row<uint8_t>(0, plane);
      else if (!memory && page.AttachPage(&memMain, plane, 0, 0, 0)) destination = static_cast<uint8_t*>(page.View());
      const int32_t number = dsInfoOrig.iFirstSeq + int32_t(p) * dsInfoOrig.iSeqStep;
      std::string messages;
      // A plane that could not be composed is no plane: the worker fails as a failed read does. The
      // planes are packed colour rows of the primary's size, which the set-up must have.
      if (!destination || !fits ||
          !services_.overlay->ComposeOverlayImages(*this, messages, *pOverlaySetup, number, number + 1, {},
                                                   destination, 0, nullptr)) {
        const std::string file = RenumberFileName(sFileName, number, int8_t(nSeqDigits));
        sWorkerError[i] = "Failed to read " + file + ". \nError -3: " + IoErrorText(kErrRunTime) + " " + messages;
        throw int{kErrRunTime};
      }
      // Marks the job-relative slice, so the caller counts only the gap-free run from the first
      // slice as loaded.
      MarkSliceRead(*this, p - JobFirstSlice.load(), zStep);
      ++done;
    }
  } catch (int code) {
    status = code;
  } catch (...) {
    sWorkerError[i] = "Unspecified error caught. ";
    status = kErrRunTime;
  }
  WorkerCount[i].store(done);
  WorkerProgress[i].exchange(ProgressWord(100 + status, done));
  return status == -8 || status == -9;
}
