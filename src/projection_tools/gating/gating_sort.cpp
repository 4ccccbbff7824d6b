#include "projection_tools/gating/gating_sort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <unordered_set>

#include "formats/tiff.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/series_replacement.h"
#include "platform/staging_folder.h"
#include "platform/task_group.h"
#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating/sort_constraint.h"

using platform::FormatC;

std::string GatedImageName(const std::string& outPrefix, int32_t gate, int32_t gates, int32_t number,
                           int32_t digits) {
  return FormatC("%s~#%02d%02d~%0*d.tif", outPrefix.c_str(), gate, gates, digits, number);
}

std::string GatedLogName(const std::string& outPrefix, int32_t gate, int32_t gates) {
  return FormatC("%s~#%02d%02d~.log", outPrefix.c_str(), gate, gates);
}

std::string SortRecordName(const std::string& outPrefix) { return outPrefix + "_ImageBased_SortRecord.lst"; }

std::string ProjectionKey(bool listMode, int32_t frame, int32_t frameDigits, int32_t position, int32_t sequenceDigits) {
  if (!listMode) return FormatC("I%0*d", sequenceDigits, position);
  return FormatC("I~%0*d~%0*d", frameDigits, frame, sequenceDigits, position);
}

std::string SortSourcePrefix(const std::string& datasetPath, int32_t sourceDigits, int32_t frameDigits, bool listMode) {
  const size_t cut = static_cast<size_t>(listMode ? sourceDigits + frameDigits + 6 : sourceDigits + 4);
  return datasetPath.size() > cut ? datasetPath.substr(0, datasetPath.size() - cut) : std::string();
}

std::string ComposeSortRecord(const SortRecord& r) {
  std::string text = "[Sorted]\r\n";
  const auto key = [&](const std::string& name, const std::string& value) {
    text.append(name).append("=").append(value).append("\r\n");
  };
  key("Scan name", r.scanName);
  key("PM channel", "Imagebased");
  key("Number of bins", FormatC("%d", static_cast<int32_t>(r.lowerThresholds.size())));
  if (r.listMode) key("Number of frame digit", FormatC("%d", r.frameDigits));
  key("Number of sequence digit", FormatC("%d", r.sequenceDigits));
  key("Number of frames", FormatC("%d", r.listMode ? r.frames : 1));
  key("Number of angular positions", FormatC("%d", r.positions));
  for (size_t i = 0; i < r.lowerThresholds.size(); ++i)
    key(FormatC("Bin %d Lower threshold", static_cast<int32_t>(i)), FormatC("%.2f", double(r.lowerThresholds[i])));
  key("Maximum level", FormatC("%.2f", 100.0));
  const int32_t frames = r.listMode ? r.frames : 1;
  for (int32_t p = 0; p < r.positions; ++p)
    for (int32_t f = 0; f < frames; ++f) {
      const size_t k = static_cast<size_t>(p) * static_cast<size_t>(frames) + static_cast<size_t>(f);
      key(ProjectionKey(r.listMode, f, r.frameDigits, p, r.sequenceDigits),
          FormatC("%.2f", k < r.values.size() ? double(r.values[k]) : 0.0));
    }
  return text;
}

namespace {

// The names (without folder) of the files a sort of `gates` gates writes: each enabled gate's images
// numbered 0..images[j]-1 and its log.
std::unordered_set<std::string> GatedNames(const std::string& outPrefix, int32_t gates,
                                           const std::vector<uint8_t>& gateEnabled, const std::vector<int32_t>& images,
                                           int32_t digits) {
  std::unordered_set<std::string> names;
  for (int32_t j = 0; j < gates && j < static_cast<int32_t>(gateEnabled.size()); ++j) {
    if (!gateEnabled[static_cast<size_t>(j)]) continue;
    for (int32_t k = 0; k < images[static_cast<size_t>(j)]; ++k)
      names.insert(platform::NameOf(GatedImageName(outPrefix, j, gates, k, digits)));
    names.insert(platform::NameOf(GatedLogName(outPrefix, j, gates)));
  }
  return names;
}

// Those of `names` that are in the prefix's folder, found with one listing.
std::vector<std::string> PresentFiles(const std::string& outPrefix, const std::unordered_set<std::string>& names) {
  std::vector<std::string> present;
  const std::string folder = platform::FolderOf(outPrefix);
  for (const platform::FoundFile& file : platform::FindFiles(folder, platform::NameOf(outPrefix) + "~#*"))
    if (!file.isFolder && names.count(file.name)) present.push_back(platform::JoinPath(folder, file.name));
  return present;
}

// The images per gate of a sort: a list-mode gate has one per position (an empty one is filled with the
// nearest frame), a continuous gate the projections whose value falls into it, numbered from 0.
std::vector<int32_t> ImagesPerGate(bool listMode, int32_t gates, int32_t positions,
                                   const std::function<int32_t(int32_t)>& gateOfPosition) {
  std::vector<int32_t> images(static_cast<size_t>(gates), listMode ? positions : 0);
  if (!listMode)
    for (int32_t p = 0; p < positions; ++p)
      if (const int32_t j = gateOfPosition(p); j >= 0 && j < gates) ++images[static_cast<size_t>(j)];
  return images;
}

}  // namespace

std::vector<std::string> EarlierSortFiles(const std::string& outPrefix, int32_t gates,
                                          const std::vector<uint8_t>& gateEnabled) {
  const SortRecordFile record = ReadSortRecordFile(SortRecordName(outPrefix));
  const auto found = record.keys.find("scan name");
  const bool listMode = record.keys.count("number of frame digit") != 0;
  const int32_t frames = listMode ? record.frames : 1;
  // A record that is not this scan's, of another gate count, or without a key for each of its projections
  // names nothing.
  if (found == record.keys.end() || found->second != platform::NameOf(outPrefix) || record.bins != gates ||
      gates < 1 || record.positions < 1 || frames < 1 ||
      int64_t{record.positions} * frames > static_cast<int64_t>(record.keys.size()) || record.sequenceDigits < 1 ||
      record.sequenceDigits > 9)
    return {};
  std::vector<float> divisions;
  for (int32_t j = 0; j < gates; ++j) divisions.push_back(record.ValueOf(FormatC("Bin %d Lower threshold", j)));
  const std::vector<float> thresholds = SortThresholds(divisions);
  const std::vector<int32_t> images = ImagesPerGate(listMode, gates, record.positions, [&](int32_t p) {
    return GateOfValue(record.ValueOf(ProjectionKey(false, 0, 0, p, record.sequenceDigits)), thresholds);
  });
  return PresentFiles(outPrefix, GatedNames(outPrefix, gates, gateEnabled, images, record.sequenceDigits));
}

namespace {

// Copies and averages run on up to four threads, a batch of views at a time; the progress callback (the
// user-interface thread's) is called between batches only.
constexpr int32_t kSortWorkers = 4;
constexpr int32_t kSortBatch = 64;

// The run of one sort: the job, its thresholds and the image geometry, and what it reports.
class SortRun {
 public:
  SortRun(const SortJob& job, const SortFileOps& files, const GatingProgress& progress, std::string& reason)
      : job_(job), files_(files), progress_(progress), reason_(reason) {}
  ~SortRun() { EndStaging(); }
  SortRun(const SortRun&) = delete;
  SortRun& operator=(const SortRun&) = delete;

  int32_t Run(SortReport& report);

 private:
  bool Stopped(int32_t percent, const std::string& text) {
    if (progress_ && !progress_(percent, text)) stopped_ = true;
    return stopped_;
  }
  // Before the views first..last-1: the progress of every `every`-th view, and the stop asked for.
  bool StoppedBefore(int32_t first, int32_t last, int32_t every) {
    for (int32_t p = first; p < last; ++p) {
      const int32_t percent = static_cast<int32_t>(int64_t{p} * 100 / job_.positions);
      if (p % every == 0 &&
          Stopped(percent, FormatC("Sorting in progress: %d of %d views (%d%%) done ...", p, job_.positions, percent)))
        return true;
    }
    return Stopped(-1, std::string());
  }
  bool WriteRecord();
  bool NothingProtectedInTheWay();
  bool BeginStaging();
  bool Publish(SortReport& report);
  bool NothingToReplace() const;
  void EndStaging();
  // A failed write (not a source that could not be read) makes the sort incomplete.
  void WriteFailed() const { writeFailed_ = true; }
  bool ReadGeometry();
  int32_t SortContinuous(int32_t& unsorted);
  bool SortProjection(int32_t p, int32_t worker, const std::string& to, std::string& failure) const;
  int32_t SortListMode(std::vector<uint8_t>& empty);
  void SortPosition(int32_t p, int32_t worker, std::vector<uint8_t>& empty, std::string& failure) const;
  // A worker's image buffers, made when it first needs them and left uninitialised: every pixel is
  // written before it is read.
  struct Buffers {
    std::unique_ptr<uint16_t[]> frame, mean;
    std::unique_ptr<uint32_t[]> sum;
  };
  Buffers& BuffersOf(int32_t worker) const {
    Buffers& b = buffers_[static_cast<size_t>(worker)];
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    if (!b.frame) {
      b.frame.reset(new uint16_t[pixels]);
      b.mean.reset(new uint16_t[pixels]);
      b.sum.reset(new uint32_t[pixels]);
    }
    return b;
  }
  void FillEmptyGates(const std::vector<uint8_t>& empty, int32_t* unfilled);
  // Per gate: the continuous series' files written, and its projections not sorted.
  void WriteLogs(const std::vector<int32_t>& filesPerGate, const std::vector<std::vector<int32_t>>& unsorted);
  bool Enabled(int32_t j) const {
    return j >= 0 && j < static_cast<int32_t>(job_.gateEnabled.size()) && job_.gateEnabled[static_cast<size_t>(j)];
  }
  float Value(int32_t p, int32_t f) const {
    return values_[static_cast<size_t>(p) * static_cast<size_t>(job_.frames) + static_cast<size_t>(f)];
  }
  std::string Frame(int32_t f, int32_t p) const {
    return FormatC("%s~%0*d~%0*d.tif", source_.c_str(), job_.frameDigits, f, job_.sourceDigits, p);
  }
  bool WriteImage(const std::string& path, const uint16_t* pixels, const TiffExtraShift* pair,
                  const float* angle) const {
    int32_t err = 0;
    if ((files_.isSourceFile && files_.isSourceFile(path)) ||
        WriteTiff(path.c_str(), reinterpret_cast<const uint8_t*>(pixels), 2, width_, height_, pixelX_, pixelY_, 0,
                  nullptr, nullptr, nullptr, &err, nullptr, false, 0, 0, pair, angle) != 1) {
      WriteFailed();
      return false;
    }
    return true;
  }
  // The image `from` written anew as `to`, with the dataset's pixel sizes and pair, and the angle when given.
  bool Rewrite(const std::string& from, const std::string& to, uint16_t* scratch, const float* angle,
               std::string& failure) const {
    bool readFailed = false;
    int32_t err = 0;
    if ((!files_.isSourceFile || !files_.isSourceFile(to)) &&
        RewriteTiff(from.c_str(), to.c_str(), reinterpret_cast<uint8_t*>(scratch), 2, width_, height_, pixelX_,
                    pixelY_, hasPair_, angle, &err, &readFailed))
      return true;
    if (!readFailed) WriteFailed();
    failure = readFailed ? FormatC("Failed reading file: %s. \n", from.c_str())
                         : FormatC("Failed writing file: %s. \n", to.c_str());
    return false;
  }
  bool Copy(const std::string& from, const std::string& to) const {
    if ((!files_.isSourceFile || !files_.isSourceFile(to)) && files_.copy && files_.copy(from, to)) return true;
    if (platform::IsFile(from)) WriteFailed();  // a source that is there could not be written
    return false;
  }

  const SortJob& job_;
  const SortFileOps& files_;
  const GatingProgress& progress_;
  std::string& reason_;
  std::string placedText_;  // a failed replacement's text, added to the reason after the staged names
  bool ended_ = false;      // EndStaging ran
  bool committed_ = false;  // Publish reached the replacement's commit
  std::string source_;
  std::vector<float> thresholds_, values_;
  bool stopped_ = false;
  bool hasAngle_ = false, hasPair_ = false;
  std::vector<std::string> earlier_;  // the earlier sort's files that this sort replaces
  // Where the files are written: the output prefix in a fresh folder beside the outputs, whose files take
  // their places only once the sort is complete (the record-only sort writes in place).
  std::string out_;
  platform::SeriesReplacement replacement_;
  mutable std::atomic<bool> writeFailed_{false};
  int32_t width_ = 0, height_ = 0;
  float pixelX_ = 0, pixelY_ = 0;
  mutable std::vector<Buffers> buffers_ = std::vector<Buffers>(kSortWorkers);
};

bool SortRun::WriteRecord() {
  SortRecord record;
  record.scanName = platform::NameOf(SortSourcePrefix(job_.datasetPath, job_.sourceDigits, job_.frameDigits,
                                                      job_.listMode));
  record.listMode = job_.listMode;
  record.frameDigits = job_.frameDigits;
  record.sequenceDigits = job_.sourceDigits;
  record.frames = job_.frames;
  record.positions = job_.positions;
  record.lowerThresholds = job_.divisions;
  record.values = job_.curve;
  const std::string text = ComposeSortRecord(record);
  const std::string path = SortRecordName(out_);
  // Written whole and renamed into place: a reader sees the old record or the new one, never a part.
  const int error = files_.isSourceFile && files_.isSourceFile(SortRecordName(job_.outPrefix))
                        ? EACCES
                        : platform::EditSharedFile(path, [&](const std::string&, bool, std::string& replacement) {
                            replacement = text;
                            return platform::SharedFileEdit::kReplace;
                          });
  if (error == 0) return true;
  reason_ += FormatC("Failed writing file: %s. \nPossible reason: %s. \n", path.c_str(),
                     platform::SystemErrorText(error).c_str());
  return false;
}

// Every file the sort would replace or remove is looked at before anything is written: a file of the
// dataset, or one without write permission, stops the sort with its name and leaves every file as it was.
bool SortRun::NothingProtectedInTheWay() {
  std::vector<std::string> replaced = {SortRecordName(job_.outPrefix)};
  if (!job_.lstOnly) {
    earlier_ = EarlierSortFiles(job_.outPrefix, job_.gates, job_.gateEnabled);
    replaced.insert(replaced.end(), earlier_.begin(), earlier_.end());
    // The files of this sort's own names that are there already: it writes over them.
    const std::vector<int32_t> images = ImagesPerGate(job_.listMode, job_.gates, job_.positions, [&](int32_t p) {
      return GateOfValue(values_[static_cast<size_t>(p)], thresholds_);
    });
    for (std::string& path :
         PresentFiles(job_.outPrefix, GatedNames(job_.outPrefix, job_.gates, job_.gateEnabled, images, job_.outputDigits)))
      replaced.push_back(std::move(path));
  }
  for (const std::string& path : replaced) {
    if (files_.isSourceFile && files_.isSourceFile(path)) {
      reason_ += FormatC("Failed writing file: %s. \n", path.c_str());
      return false;
    }
    const int error = platform::WriteAccessError(path);
    if (error != 0 && error != ENOENT && error != ENOTDIR) {  // a file that is not there is not in the way
      reason_ += FormatC("Read-only file in the way: %s. \nNothing has been written or removed. \n", path.c_str());
      return false;
    }
  }
  return true;
}

constexpr const char* kStagingPrefix = ".sorting-";

// The fresh folder beside the outputs; before it is made, a sort into that folder that the system ended
// part-way through putting its files in place is finished or undone, and the folders of sorts ended
// earlier are removed (a running sort holds its folder locked).
bool SortRun::BeginStaging() {
  std::string failure;
  if (replacement_.Begin(platform::FolderOf(job_.outPrefix), kStagingPrefix,
                         platform::NameOf(SortRecordName(job_.outPrefix)), failure) != 0) {
    reason_ += failure + " \n";
    return false;
  }
  out_ = platform::JoinPath(replacement_.StagingPath(), platform::NameOf(job_.outPrefix));
  return true;
}

// Puts every file written in place of the earlier sort's, as one replacement: the earlier logs and record
// go aside first, the new logs come in last and the record after them, so that at every moment each gate
// shows the earlier sort's files whole, this sort's whole, or no log. The earlier sort's files are listed
// when the replacement holds the folder (an interrupted sort is settled by then, so its record and files
// agree). A file of the dataset or a folder where one is to go stops it before anything moves; a move the
// system refuses puts the earlier sort back, and the reason says so.
bool SortRun::Publish(SortReport& report) {
  const std::string folder = platform::FolderOf(job_.outPrefix);
  std::set<std::string> names;
  for (const platform::FoundFile& file : platform::FindFiles(replacement_.StagingPath(), "*"))
    if (!file.isFolder && !platform::StagingFolder::IsInternalName(file.name)) names.insert(file.name);
  for (const std::string& name : names) {
    const std::string to = platform::JoinPath(folder, name);
    if ((files_.isSourceFile && files_.isSourceFile(to)) || platform::IsFolder(to)) {
      reason_ += FormatC("Failed writing file: %s. \n", to.c_str());
      return false;
    }
  }
  const std::string record = platform::NameOf(SortRecordName(job_.outPrefix));
  const auto isLog = [](const std::string& name) { return name.size() > 5 && name.compare(name.size() - 5, 5, "~.log") == 0; };
  std::vector<std::string> logs;
  for (const std::string& name : names)
    if (isLog(name)) logs.push_back(name);
  if (names.count(record)) logs.push_back(record);
  std::vector<std::string> earlier;
  const auto listEarlier = [&] {
    earlier = EarlierSortFiles(job_.outPrefix, job_.gates, job_.gateEnabled);
    std::stable_partition(earlier.begin(), earlier.end(), [&](const std::string& path) { return isLog(path); });
    platform::EarlierSeries series;
    if (!earlier.empty() && isLog(earlier.front())) series.log = earlier.front();
    series.others.assign(earlier.begin() + (series.log.empty() ? 0 : 1), earlier.end());
    series.others.insert(std::find_if(series.others.begin(), series.others.end(),
                                      [&](const std::string& path) { return !isLog(path); }),
                         record);
    return series;
  };
  const platform::ReplacementOutcome outcome = replacement_.Commit(listEarlier, logs);
  committed_ = true;
  if (!outcome.Through()) {
    placedText_ = platform::ReplacementText(outcome) + " \n";
    report.kept = outcome.holds != platform::ReplacementOutcome::Holds::kEarlierKept;
    return false;
  }
  report.removed = static_cast<int32_t>(earlier.size());
  report.notice = platform::ReplacementText(outcome);
  return true;
}

// None of the files written has a file of its name in the output folder.
bool SortRun::NothingToReplace() const {
  const std::string folder = platform::FolderOf(job_.outPrefix);
  for (const platform::FoundFile& file : platform::FindFiles(replacement_.StagingPath(), "*"))
    if (!file.isFolder && !platform::StagingFolder::IsInternalName(file.name) &&
        platform::PathExists(platform::JoinPath(folder, file.name)))
      return false;
  return true;
}

// Removes the fresh folder with what is still in it (all of it written by this sort).
void SortRun::EndStaging() {
  if (ended_) return;  // once: the replacement's text is added to the reason only after the rewrite
  ended_ = true;
  replacement_.Discard();
  // A sort that ends before its commit says too what interrupted saves in the folder keep.
  if (!committed_)
    if (const std::string kept = platform::KeptEarlierFilesText(replacement_.Kept()); !kept.empty())
      placedText_ = kept + " \n";
  // A failure line names a file where it was meant to go; the replacement's own text names each file
  // where it is.
  reason_ = replacement_.AsPublished(reason_) + placedText_;
  placedText_.clear();
}

bool SortRun::ReadGeometry() {
  uint32_t width = 0;
  int32_t height = 0, err = 0;
  BitmapInfoHeader header{};
  if (!ReadTiffHeader(job_.datasetPath.c_str(), &width, &height, &pixelX_, &pixelY_, &header, nullptr, nullptr,
                      &err) ||
      width < 1 || width > 65535 || height == 0 || std::abs(height) > 65535) {
    reason_ += FormatC("Failed to obtain info from file: %s. \n", job_.datasetPath.c_str());
    return false;
  }
  width_ = static_cast<int32_t>(width);
  height_ = std::abs(height);
  return true;
}

// Runs item(i, worker) for i in [first, last) on up to kSortWorkers threads, each taking the next index.
void RunBatch(int32_t first, int32_t last, const std::function<void(int32_t, int32_t)>& item) {
  const int32_t workers = std::min<int32_t>(kSortWorkers, last - first);
  std::atomic<int32_t> next{first};
  const auto work = [&](int32_t worker) {
    for (int32_t i = next++; i < last; i = next++) item(i, worker);
  };
  platform::TaskGroup group;
  for (int32_t w = 1; w < workers; ++w) group.Run([&work, w] { work(w); });
  work(0);
  group.Wait();
}

int32_t SortRun::SortContinuous(int32_t& unsorted) {
  std::vector<int32_t> filesPerGate(static_cast<size_t>(job_.gates), 0);
  std::vector<std::vector<int32_t>> notSorted(static_cast<size_t>(job_.gates));
  int32_t failures = 0, views = 0;
  struct Item {
    int32_t gate = -1, number = 0;
    bool done = false;
    std::string failure;
  };
  for (int32_t first = 0; first < job_.positions; first += kSortBatch) {
    const int32_t last = std::min(first + kSortBatch, job_.positions);
    if (StoppedBefore(first, last, 100)) return views;
    // Each projection's gate and its number in the gate as if every earlier one succeeds; the names are
    // mended below when one failed.
    std::vector<Item> items(static_cast<size_t>(last - first));
    std::vector<int32_t> assumed = filesPerGate;
    for (int32_t p = first; p < last; ++p) {
      Item& it = items[static_cast<size_t>(p - first)];
      it.gate = GateOfValue(values_[static_cast<size_t>(p)], thresholds_);
      if (Enabled(it.gate)) it.number = assumed[static_cast<size_t>(it.gate)]++;
    }
    RunBatch(first, last, [&](int32_t p, int32_t worker) {
      Item& it = items[static_cast<size_t>(p - first)];
      if (Enabled(it.gate)) it.done = SortProjection(p, worker, GatedImageName(out_, it.gate, job_.gates, it.number,
                                                                     job_.outputDigits), it.failure);
    });
    for (int32_t p = first; p < last; ++p) {
      const Item& it = items[static_cast<size_t>(p - first)];
      ++views;
      if (!Enabled(it.gate)) continue;
      int32_t& count = filesPerGate[static_cast<size_t>(it.gate)];
      if (it.done) {
        if (count != it.number)
          platform::RenameFile(GatedImageName(out_, it.gate, job_.gates, it.number, job_.outputDigits),
                               GatedImageName(out_, it.gate, job_.gates, count, job_.outputDigits));
        ++count;
        continue;
      }
      reason_ += it.failure;
      notSorted[static_cast<size_t>(it.gate)].push_back(p);
      ++unsorted;
      if (++failures > 10) return views;
    }
  }
  WriteLogs(filesPerGate, notSorted);
  return views;
}

bool SortRun::SortProjection(int32_t p, int32_t worker, const std::string& to, std::string& failure) const {
  const std::string from = FormatC("%s%0*d.tif", source_.c_str(), job_.sourceDigits, p);
  if (hasAngle_) {
    if (Copy(from, to)) return true;
    failure = FormatC("Failed copying file: from %s to %s. \n", from.c_str(), to.c_str());
    return false;
  }
  const float angle = static_cast<float>(p) * job_.rotationStep;
  return Rewrite(from, to, BuffersOf(worker).frame.get(), &angle, failure);
}

int32_t SortRun::SortListMode(std::vector<uint8_t>& empty) {
  int32_t views = 0;
  std::vector<std::string> failures(static_cast<size_t>(kSortBatch));
  for (int32_t first = 0; first < job_.positions; first += kSortBatch) {
    const int32_t last = std::min(first + kSortBatch, job_.positions);
    if (StoppedBefore(first, last, 10)) return views;
    for (std::string& f : failures) f.clear();
    RunBatch(first, last, [&](int32_t p, int32_t worker) {
      SortPosition(p, worker, empty, failures[static_cast<size_t>(p - first)]);
    });
    // A list-mode sort ends at its first failed read or write.
    for (int32_t p = first; p < last; ++p) {
      const std::string& failure = failures[static_cast<size_t>(p - first)];
      if (!failure.empty()) {
        reason_ += failure;
        return views;
      }
      ++views;
    }
  }
  return views;
}

void SortRun::SortPosition(int32_t p, int32_t worker, std::vector<uint8_t>& empty, std::string& failure) const {
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  Buffers& b = BuffersOf(worker);
  uint16_t* frame = b.frame.get();
  uint16_t* mean = b.mean.get();
  uint32_t* sum = b.sum.get();  // exact for any number of 16-bit frames below 65537
  for (int32_t j = 0; j < job_.gates; ++j) {
    if (!Enabled(j)) continue;
    int32_t count = 0, only = -1;
    for (int32_t f = 0; f < job_.frames; ++f)
      if (GateOfValue(Value(p, f), thresholds_) == j) {
        ++count;
        only = f;
      }
    if (count == 0) {
      empty[static_cast<size_t>(p) * static_cast<size_t>(job_.gates) + static_cast<size_t>(j)] = 1;
      continue;
    }
    const std::string to = GatedImageName(out_, j, job_.gates, p, job_.outputDigits);
    // A gate of one frame is that frame's pixels as they stand: no sum, and no pass through memory when
    // the file's rows can be copied.
    if (count == 1) {
      if (!Rewrite(Frame(only, p), to, frame, nullptr, failure)) return;
      continue;
    }
    count = 0;
    TiffExtraShift pair;
    for (int32_t f = 0; f < job_.frames; ++f) {
      if (GateOfValue(Value(p, f), thresholds_) != j) continue;
      const std::string path = Frame(f, p);
      int32_t err = 0;
      uint16_t* into = count == 0 ? mean : frame;
      if (!ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(into), 2, width_, height_, nullptr, nullptr, nullptr,
                    nullptr, &err, 0, 0, nullptr, 0, &pair)) {
        failure = FormatC("Failed reading file: %s. \n", path.c_str());
        return;
      }
      if (count == 1)
        for (size_t i = 0; i < pixels; ++i) sum[i] = mean[i];
      if (count >= 1)
        for (size_t i = 0; i < pixels; ++i) sum[i] += frame[i];
      ++count;
    }
    for (size_t i = 0; i < pixels; ++i)
      mean[i] = static_cast<uint16_t>(std::trunc(static_cast<double>(sum[i]) / count + 0.5));
    if (!WriteImage(to, mean, hasPair_ ? &pair : nullptr, nullptr)) {
      failure = FormatC("Failed writing file: %s. \n", to.c_str());
      return;
    }
  }
}

void SortRun::FillEmptyGates(const std::vector<uint8_t>& empty, int32_t* unfilled) {
  for (int32_t p = 0; p < job_.positions; ++p)
    for (int32_t j = 0; j < job_.gates; ++j) {
      if (!Enabled(j) || !empty[static_cast<size_t>(p) * static_cast<size_t>(job_.gates) + static_cast<size_t>(j)])
        continue;
      const float centre = (thresholds_[static_cast<size_t>(j)] +
                            (j + 1 < job_.gates ? thresholds_[static_cast<size_t>(j + 1)] : 100.0f)) /
                           2.0f;
      int32_t best = -1;
      float bestDifference = 1000.0f;
      for (int32_t f = 0; f < job_.frames; ++f) {
        const float v = Value(p, f);
        if (v < 0.0f) continue;  // left out by the constraint: never a stand-in
        const float difference = std::fabs(v - centre);
        if (difference < bestDifference) {
          bestDifference = difference;
          best = f;
        }
      }
      if (best < 0 || !Copy(Frame(best, p), GatedImageName(out_, j, job_.gates, p, job_.outputDigits))) {
        reason_ += FormatC("\nEmpty bin at view %d bin %d could not be filled. ", p, j);
        if (unfilled) ++*unfilled;
      }
    }
}

void SortRun::WriteLogs(const std::vector<int32_t>& filesPerGate, const std::vector<std::vector<int32_t>>& unsorted) {
  const std::string sourceLog = source_ + ".log";
  const std::string sortedAt = platform::FormatLocalTime(std::time(nullptr), "%b %d, %Y  %H:%M:%S");
  for (int32_t j = 0; j < job_.gates; ++j) {
    if (!Enabled(j)) continue;
    const std::string log = GatedLogName(out_, j, job_.gates);
    if (!Copy(sourceLog, log)) {
      // A dataset without a log gives its gates none; a copy that failed is told.
      if (platform::IsFile(sourceLog)) reason_ += FormatC("Failed writing file: %s. \n", log.c_str());
      continue;
    }
    // The copy changed in one edit: a reader never sees a gated log half written.
    std::vector<platform::ProfileWrite> writes = {
        {"Acquisition", "Number of Rows", FormatC("%d", height_)},
        {"Acquisition", "Number of Columns", FormatC("%d", width_)},
        {"Sorting", std::nullopt, std::nullopt},
        {"Sorting", "Sorted by", "PK"},
        {"Sorting", "Sorted at", sortedAt},
        {"Sorting", "Number of bins", FormatC("%d", job_.gates)},
        {"Sorting", "PM channel", "Software-based"},
    };
    const int32_t files = j < static_cast<int32_t>(filesPerGate.size()) ? filesPerGate[static_cast<size_t>(j)] : 0;
    if (!job_.listMode && files > 0) {
      writes.push_back({"Acquisition", "Number Of Files", FormatC("%d", files)});
      writes.push_back({"Acquisition", "FF updating interval", std::nullopt});
      writes.push_back({"Acquisition", "Rotation Step (deg)",
                        FormatC("%.6f", double(static_cast<float>(job_.positions) * job_.rotationStep /
                                               static_cast<float>(files)))});
    }
    // A gate that lost projections says which (a continuous sort stops before it loses more than ten).
    if (j < static_cast<int32_t>(unsorted.size()) && !unsorted[static_cast<size_t>(j)].empty()) {
      std::string positions;
      for (const int32_t p : unsorted[static_cast<size_t>(j)])
        positions += FormatC(positions.empty() ? "%0*d" : " %0*d", job_.sourceDigits, p);
      writes.push_back({"Sorting", "Projections not sorted",
                        FormatC("%d", static_cast<int32_t>(unsorted[static_cast<size_t>(j)].size()))});
      writes.push_back({"Sorting", "Positions not sorted", positions});
    }
    if (!platform::WriteProfileStrings(writes, log)) {
      const int error = errno;
      WriteFailed();
      reason_ += FormatC("Failed writing file: %s. \nPossible reason: %s. \n", log.c_str(),
                         platform::SystemErrorText(error).c_str());
    }
  }
}

int32_t SortRun::Run(SortReport& report) {
  const int32_t p = job_.positions;
  const int32_t frames = job_.listMode ? job_.frames : 1;
  if (p < 1 || frames < 1 || job_.gates < 1 || job_.divisions.size() != static_cast<size_t>(job_.gates) ||
      job_.curve.size() < static_cast<size_t>(p) * static_cast<size_t>(frames)) {
    reason_ += "No valid ROI/curve yet.\n";
    return 0;
  }
  source_ = SortSourcePrefix(job_.datasetPath, job_.sourceDigits, job_.frameDigits, job_.listMode);
  if (!job_.listMode && !(job_.rotationStep >= 1e-7f)) {
    reason_ += " For non-listmode CR data, rot step is required. \n";
    return 0;
  }
  int32_t level = 0, pairFound = 0, angleFound = 0;
  TiffPrivateTags tags;
  UpdateTiffPrivateTags(job_.datasetPath.c_str(), &tags, nullptr, true, 0, &level, &pairFound, nullptr, &angleFound);
  hasPair_ = pairFound != 0;
  hasAngle_ = angleFound != 0;
  if (Stopped(-1, job_.lstOnly ? "Keep sorting information in a LST file. Please wait ... "
                               : FormatC("Sort listmode data into %d bins. Please wait ... ", job_.gates)))
    return p + 1;
  // The sort gates the values and thresholds as the record keeps them, so that the gated datasets, the
  // record and any constraint read from it agree on every projection's gate.
  for (const float d : job_.divisions) thresholds_.push_back(RecordedValue(d));
  thresholds_.push_back(100.1f);
  values_.resize(static_cast<size_t>(p) * static_cast<size_t>(frames));
  for (size_t k = 0; k < values_.size(); ++k) values_[k] = RecordedValue(job_.curve[k]);
  out_ = job_.outPrefix;
  if (!NothingProtectedInTheWay()) return 0;
  if (job_.lstOnly) {
    WriteRecord();
    return 0;
  }
  // The sort is written beside the outputs and takes their place only once complete: an earlier sort
  // into the same prefix stays whole until then.
  if (!BeginStaging()) return 0;
  int32_t views = 0;
  if (WriteRecord() && ReadGeometry()) {
    if (!job_.listMode) {
      views = SortContinuous(report.unsorted);
    } else {
      std::vector<uint8_t> empty(static_cast<size_t>(p) * static_cast<size_t>(job_.gates), 0);
      views = SortListMode(empty);
      if (!stopped_ && views == p) {
        FillEmptyGates(empty, &report.unfilled);
        WriteLogs({}, {});
      }
    }
  } else {
    writeFailed_ = true;
  }
  const bool complete = !stopped_ && views == p && !writeFailed_;
  // An incomplete sort is left as it is (the images written so far) only where it replaces nothing.
  if (complete || (earlier_.empty() && NothingToReplace())) {
    if (!Publish(report) && complete) views = 0;
  } else {
    report.kept = true;
  }
  EndStaging();
  return stopped_ ? views + p + 1 : views;
}

}  // namespace

int32_t SortListmodeIntoBins(const SortJob& job, const SortFileOps& files, const GatingProgress& progress,
                             std::string& reason, SortReport* report) {
  reason.clear();
  SortReport ignored;
  SortReport& out = report ? *report : ignored;
  out = SortReport{};
  try {
    SortRun run(job, files, progress, reason);
    return run.Run(out);
  } catch (...) {
    reason += "Unknown exception caught.\n";
    return 0;
  }
}
