// A frame and a document that record, in order, every call the frame's routines make of them, with
// state the tests set. Pane visibility is kept, so routines that show and hide panes can be followed.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame_shell.h"
#include "../document/frame_pane_names.h"
#include "formats/bitmap_info.h"
#include "registration/registration_pane.h"

// Shared by the frame, the document and any fake pane built on it, so one vector holds their calls
// in the order they happened across all of them.
class RecordingLog {
 public:
  void Add(std::string call) { calls.push_back(std::move(call)); }
  std::vector<std::string> calls;
};

// Each query answers from the public field of the same meaning, which the test sets; calls that
// act are appended to the log with their arguments, and a few of them also change the fields the
// queries read.
class RecordingDocument : public FrameDocument {
 public:
  explicit RecordingDocument(RecordingLog& log) : log_(log) {}

  int32_t viewingMode = 0;
  int32_t readingFlag = 0;
  int32_t workerBusy = 0;
  bool volumeLoaded = false;
  std::string currentFile;
  int digits = 4;
  int32_t totalSeq = 0;
  int32_t filesFound = 0;
  bool engineering = false;
  bool autoAnimation = false;
  bool linkKept = false;           // StopLinkSession's answer
  bool headerReads = true;         // ReadImageFileInfo succeeds
  std::string headerMessages;      // what a failed header read reports
  BitmapInfoHeader header{};
  bool identified = true;
  int32_t identifiedSeq = 0;
  int32_t identifiedStep = 1;
  int64_t fileLength = 0;
  bool alwaysDownsample = false;
  // When true, OpenDataset throws after logging its call, so the log still shows the attempt.
  bool openThrows = false;
  int32_t limits[3] = {512, 512, 512};
  // What an open leaves in the document.
  struct Outcome {
    int32_t viewingMode = 0;
    bool volumeLoaded = false;
    std::string file;
    int32_t totalSeq = 0;
    int32_t filesFound = 0;
  };
  // Empty makes both opens return false and leave the state as it was; when set, Apply copies its
  // values into the fields and the opens return true.
  std::optional<Outcome> openOutcome;
  // The last SetResizeFactors call.
  int64_t voxels = -1, budget = -1;
  double pixel[3] = {};

  int32_t ViewingMode() const override { return viewingMode; }
  int32_t ReadingFlag() const override { return readingFlag; }
  int32_t WorkerBusy() const override { return workerBusy; }
  bool VolumeLoaded() const override { return volumeLoaded; }
  std::string CurrentFile() const override { return currentFile; }
  int DigitCount() const override { return digits; }
  int32_t TotalSeq() const override { return totalSeq; }
  int32_t FilesFound() const override { return filesFound; }
  bool EngineeringMode() const override { return engineering; }
  bool StartAnimationAutomatically() const override { return autoAnimation; }
  std::string SettleFolderOf(const std::string&) override { return {}; }
  // The header is copied out whether or not the read succeeds; messages is written only on failure
  // and otherwise left as the caller passed it.
  bool ReadImageFileInfo(const std::string& file, std::string& messages, BitmapInfoHeader& out, int) override {
    log_.Add("ReadImageFileInfo " + file);
    if (!headerReads) messages = headerMessages;
    out = header;
    return headerReads;
  }
  // seq and step are written even when identified is false.
  bool IdentifyDataset(const std::string& file, int, int32_t& seq, int32_t& step) override {
    log_.Add("IdentifyDataset " + file);
    seq = identifiedSeq;
    step = identifiedStep;
    return identified;
  }
  int64_t FileLength(const std::string&) const override { return fileLength; }
  bool AlwaysDownsample() const override { return alwaysDownsample; }
  void DownsampleLimits(int32_t& x, int32_t& y, int32_t& z) const override {
    x = limits[0];
    y = limits[1];
    z = limits[2];
  }
  void SetResizeFactors(int64_t v, int64_t b, double px, double py, double pz) override {
    voxels = v;
    budget = b;
    pixel[0] = px;
    pixel[1] = py;
    pixel[2] = pz;
  }
  // Logged as, for example, "InterruptAndWait 3 raise"; it always reports success.
  bool InterruptAndWait(int rounds, bool raise) override {
    log_.Add("InterruptAndWait " + std::to_string(rounds) + (raise ? " raise" : ""));
    return true;
  }
  bool StopLinkSession(bool ask) override {
    log_.Add(std::string("StopLinkSession ") + (ask ? "ask" : "quiet"));
    return linkKept;
  }
  // The three arguments are joined without separators, so (1, 0, 1) logs "CloseDataset 101"; the
  // current file is kept while the mode and the loaded flag go back to their initial values.
  bool CloseDataset(int r, int p, int k) override {
    log_.Add("CloseDataset " + std::to_string(r) + std::to_string(p) + std::to_string(k));
    viewingMode = 0;
    volumeLoaded = false;
    return true;
  }
  // Boolean arguments log as 0 or 1, so ("/d/a.tif", 2, true, 4, false, true) logs "OpenDataset
  // /d/a.tif 3D=2 keepVoi=1 digits=4 keepRange=0 interactive=1".
  bool OpenDataset(const std::string& file, int choice3D, bool keepVoi, int d, bool keepRange, bool interactive) override {
    log_.Add("OpenDataset " + file + " 3D=" + std::to_string(choice3D) + " keepVoi=" + std::to_string(keepVoi) +
             " digits=" + std::to_string(d) + " keepRange=" + std::to_string(keepRange) +
             " interactive=" + std::to_string(interactive));
    if (openThrows) throw std::runtime_error("open failed");
    Apply();
    return openOutcome.has_value();
  }
  bool OpenDatasetWithDialog() override {
    log_.Add("OpenDatasetWithDialog");
    Apply();
    return openOutcome.has_value();
  }
  void UpdateRecentFiles(const std::string& file, int d) override {
    log_.Add("UpdateRecentFiles " + file + " " + std::to_string(d));
  }
  void ClearVoiList() override { log_.Add("ClearVoiList"); }
  void SetLoadOptions(int keep, int fx, int fy, int fz) override {
    log_.Add("SetLoadOptions " + std::to_string(keep) + " " + std::to_string(fx) + " " + std::to_string(fy) + " " +
             std::to_string(fz));
  }

 private:
  // An empty file in the outcome leaves currentFile as it was; the other four fields are always
  // overwritten.
  void Apply() {
    if (!openOutcome) return;
    viewingMode = openOutcome->viewingMode;
    volumeLoaded = openOutcome->volumeLoaded;
    if (!openOutcome->file.empty()) currentFile = openOutcome->file;
    totalSeq = openOutcome->totalSeq;
    filesFound = openOutcome->filesFound;
  }
  RecordingLog& log_;
};

// Pane visibility lives in the visible set, which starts with only the image control pane; status
// texts, the title and the animation flag keep the last value set, and RunAfter keeps actions for
// RunLater instead of starting a timer.
class RecordingFrame : public FrameShell {
 public:
  explicit RecordingFrame(RecordingLog& log) : doc(log), log_(log) { visible.insert(FramePane::kImageControl); }

  RecordingDocument doc;
  // Set to false to make Document() return null while doc itself stays alive.
  bool hasDocument = true;
  std::set<FramePane> visible;
  std::map<int, std::string> status;
  std::string titleBase;
  bool animationRunning = false;
  // FileExists answers only from this set; the file system is never consulted.
  std::set<std::string> existingFiles;

  FrameDocument* Document() override { return hasDocument ? &doc : nullptr; }
  bool IsPaneVisible(FramePane pane) const override { return visible.count(pane) != 0; }
  // Showing an already visible pane or hiding a hidden one still logs the call; the set just stays
  // as it was.
  void ShowPane(FramePane pane, bool show) override {
    log_.Add((show ? "ShowPane " : "HidePane ") + FramePaneName(pane));
    if (show) visible.insert(pane);
    else visible.erase(pane);
  }
  void SetStatusText(int pane, const std::string& text) override {
    log_.Add("SetStatusText " + std::to_string(pane) + " " + text);
    status[pane] = text;
  }
  void SetTitleBase(const std::string& title) override {
    log_.Add("SetTitleBase " + title);
    titleBase = title;
  }
  void UpdateFrameTitle() override { log_.Add("UpdateFrameTitle"); }
  void RedrawNow() override { log_.Add("RedrawNow"); }
  void Invalidate() override { log_.Add("Invalidate"); }
  bool AnimationRunning() const override { return animationRunning; }
  void StartAnimation() override {
    log_.Add("StartAnimation");
    animationRunning = true;
  }
  // The delay is only logged; the animation flag clears at once.
  void StopAnimation(int delayMs) override {
    log_.Add("StopAnimation " + std::to_string(delayMs));
    animationRunning = false;
  }
  bool FileExists(const std::string& file) const override { return existingFiles.count(file) != 0; }
  // Kept for the test to run, as the event loop would after the time.
  std::vector<std::function<void()>> later;
  // The action is kept, not run, and the delay only appears in the log.
  void RunAfter(int milliseconds, std::function<void()> action) override {
    log_.Add("RunAfter " + std::to_string(milliseconds));
    later.push_back(std::move(action));
  }
  // Runs the actions kept so far (not those they keep in turn); how many ran.
  size_t RunLater() {
    // Swapping first leaves later empty, so actions that call RunAfter append to it rather than to
    // the vector being walked, and are run only by the next RunLater.
    std::vector<std::function<void()>> due;
    due.swap(later);
    for (auto& action : due) action();
    return due.size();
  }

 private:
  RecordingLog& log_;
};

// A registration pane with images and a busy counter the test sets.
class FakeRegistrationPane : public IRegistrationPane {
 public:
  // The name prefixes each log entry, so calls to two panes sharing one log can be told apart.
  FakeRegistrationPane(RecordingLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  bool imagesLoaded = false;
  int busy = 0;
  std::string caption;  // non-empty: GetCaptionText answers with it
  std::string proposed;

  bool ImagesLoaded() const override { return imagesLoaded; }
  int BusyCount() const override { return busy; }
  // Clears imagesLoaded, so ImagesLoaded reports false until the test sets it again.
  void ResetSession() override {
    log_.Add(name_ + " ResetSession");
    imagesLoaded = false;
  }
  void SetCancelFlag(int flag) override { log_.Add(name_ + " SetCancelFlag " + std::to_string(flag)); }
  void ShowInMainView() override { log_.Add(name_ + " ShowInMainView"); }
  void LoadOptionsFromDoc() override { log_.Add(name_ + " LoadOptionsFromDoc"); }
  void FillDatasetList() override { log_.Add(name_ + " FillDatasetList"); }
  // text always takes caption, so an empty caption both clears the text and makes the call return
  // false.
  bool GetCaptionText(std::string& text, bool) override {
    text = caption;
    return !caption.empty();
  }
  std::string ProposedDatasetPath() const override { return proposed; }
  void SetProposedDatasetPath(const std::string& path) override { proposed = path; }

 private:
  RecordingLog& log_;
  std::string name_;
};
