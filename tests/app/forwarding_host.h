// A document host that forwards every call to another host (the frame's) and counts them, with the depth
// of calls in progress, so that a test can tell whether the document was entered from inside a host call.
#pragma once

#include <string>
#include <vector>

#include "document/document_host.h"

class ForwardingHost : public IDocumentHost {
 public:
  // The target is held by reference and not owned, so it must outlive this host; nothing here
  // checks that.
  explicit ForwardingHost(IDocumentHost& target) : target_(target) {}
  // A name is appended as a call starts, before the target runs, so a call that throws is still
  // listed.
  std::vector<std::string> calls;  // every call, questions included, in order
  // Host calls in progress (the outermost first).
  int Depth() const { return depth_; }

  ISize ScreenSize() const override {
    // The scope lives until the return, so the depth stays raised for the whole forwarded call,
    // including anything the target does from inside it.
    const Scope scope(*this, "ScreenSize");
    return target_.ScreenSize();
  }
  QWidget* MainWindow() const override {
    const Scope scope(*this, "MainWindow");
    return target_.MainWindow();
  }
  // Const overrides record too: Scope removes the const to update the list and the depth.
  PaneState PaneStateOf(DocPane pane) const override {
    const Scope scope(*this, "PaneStateOf");
    return target_.PaneStateOf(pane);
  }
  PaneImages PaneImagesOf(DocPane pane) override {
    const Scope scope(*this, "PaneImagesOf");
    return target_.PaneImagesOf(pane);
  }
  PaneImages NewPaneSource(DocPane pane, int32_t bits) override {
    const Scope scope(*this, "NewPaneSource");
    return target_.NewPaneSource(pane, bits);
  }
  void SetPanePixelSize(DocPane pane, float x, float y, float z) override {
    const Scope scope(*this, "SetPanePixelSize");
    target_.SetPanePixelSize(pane, x, y, z);
  }
  void ClearImage(DocPane pane, bool keepSettings, bool keepProfileLine) override {
    const Scope scope(*this, "ClearImage");
    target_.ClearImage(pane, keepSettings, keepProfileLine);
  }
  bool IsPaneVisible(FramePane pane) const override {
    const Scope scope(*this, "IsPaneVisible");
    return target_.IsPaneVisible(pane);
  }
  void ShowPane(FramePane pane, bool show) override {
    const Scope scope(*this, "ShowPane");
    target_.ShowPane(pane, show);
  }
  void SetStatusText(int index, const std::string& text) override {
    const Scope scope(*this, "SetStatusText");
    target_.SetStatusText(index, text);
  }
  void ShowWaitCursor(bool wait) override {
    const Scope scope(*this, "ShowWaitCursor");
    target_.ShowWaitCursor(wait);
  }
  void QueueOpen(const std::string& path) override {
    const Scope scope(*this, "QueueOpen");
    target_.QueueOpen(path);
  }
  void Beep(int frequency, int milliseconds) override {
    const Scope scope(*this, "Beep");
    target_.Beep(frequency, milliseconds);
  }
  bool SetOverlayTexts(DocPane pane, const std::vector<OverlayTextLine>& lines) override {
    const Scope scope(*this, "SetOverlayTexts");
    return target_.SetOverlayTexts(pane, lines);
  }
  bool ApplyContrast(DocPane pane, int32_t low, int32_t high, int32_t gamma) override {
    const Scope scope(*this, "ApplyContrast");
    return target_.ApplyContrast(pane, low, high, gamma);
  }
  void RedrawPane(DocPane pane, bool now) override {
    const Scope scope(*this, "RedrawPane");
    target_.RedrawPane(pane, now);
  }
  void SetSliceIndex(DocPane pane, int32_t index) override {
    const Scope scope(*this, "SetSliceIndex");
    target_.SetSliceIndex(pane, index);
  }
  void ApplyImageFilter(DocPane pane) override {
    const Scope scope(*this, "ApplyImageFilter");
    target_.ApplyImageFilter(pane);
  }
  void UpdatePositionControls(bool all, int32_t x, int32_t y, int32_t z, int32_t bin) override {
    const Scope scope(*this, "UpdatePositionControls");
    target_.UpdatePositionControls(all, x, y, z, bin);
  }
  // The target writes low and high; this host passes the references through and neither reads nor
  // changes them.
  bool GetColourLimits(int32_t& low, int32_t& high) const override {
    const Scope scope(*this, "GetColourLimits");
    return target_.GetColourLimits(low, high);
  }
  // The four-entry array decays to a pointer here, so the target fills the caller's own array.
  bool GetContrastText(int32_t dimension, std::string texts[4]) override {
    const Scope scope(*this, "GetContrastText");
    return target_.GetContrastText(dimension, texts);
  }
  void FillRegistrationAnnotation(int32_t dimension, AnnotationBlock& block) override {
    const Scope scope(*this, "FillRegistrationAnnotation");
    target_.FillRegistrationAnnotation(dimension, block);
  }
  void SetFrameTitle(const std::string& title) override {
    const Scope scope(*this, "SetFrameTitle");
    target_.SetFrameTitle(title);
  }
  void StopAnimation(int waitMs) override {
    const Scope scope(*this, "StopAnimation");
    target_.StopAnimation(waitMs);
  }

 private:
  // Records one host call for its lifetime: the constructor appends the name and raises the depth,
  // and the destructor lowers it again. The depth therefore returns to its earlier value even when
  // the target throws. If the target calls back into this host, the inner call is listed after the
  // outer one and the depth reaches 2.
  struct Scope {
    // The const_cast lets const methods such as ScreenSize still update the list and the depth.
    Scope(const ForwardingHost& host, const char* name) : host_(const_cast<ForwardingHost&>(host)) {
      host_.calls.push_back(name);
      ++host_.depth_;
    }
    ~Scope() { --host_.depth_; }
    ForwardingHost& host_;
  };
  // Every override forwards to this target unchanged and returns its result as is.
  IDocumentHost& target_;
  // Zero means no host call is in progress; each live Scope adds one.
  int depth_ = 0;
};
