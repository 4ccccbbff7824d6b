// The loop that writes the images of a series. Images are prepared and written on `threads` threads of
// its own while the calling (user-interface) thread polls: it pumps messages, sets the progress and asks for a
// stop. The result is that of a loop in order: the files kept are those of the first images up to the
// first failed one or the stop, and images that a thread had already written past that point are
// discarded again.
#pragma once

#include <cstdint>
#include <functional>

struct SeriesOutcome {
  int32_t written = 0;   // images 0 .. written - 1 are kept
  int32_t failed = -1;   // the first image whose body failed, or -1
  bool stopped = false;  // the poll asked for a stop before every image was written
};

struct SeriesLoop {
  int32_t count = 0;
  int threads = 1;  // 1: every image on the calling thread, in order, polled after each
  // Prepares and writes image k; true when its file was written. Runs on any of the threads and must
  // only touch what belongs to image k.
  std::function<bool(int32_t k)> body;
  // Runs on the calling thread after each image (threads 1) or every few milliseconds meanwhile, with
  // the number of images written in order so far; true asks for a stop.
  std::function<bool(int32_t written)> poll;
  // Removes the file of image k, written past a failure or a stop.
  std::function<void(int32_t k)> discard;
};

SeriesOutcome RunSeries(const SeriesLoop& loop);
