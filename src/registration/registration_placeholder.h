// The registration pane until the registration dialogs are built: it holds no images, never runs and
// says so in its window.
#pragma once

#include <QWidget>

#include "registration/registration_pane.h"

inline constexpr const char* kPaneRegistration2D = "2D registration";
inline constexpr const char* kPaneRegistration3D = "3D registration";

class RegistrationPlaceholder : public QWidget, public IRegistrationPane {
  Q_OBJECT

 public:
  explicit RegistrationPlaceholder(QWidget* parent = nullptr);

  bool ImagesLoaded() const override { return false; }
  int BusyCount() const override { return 0; }
  void ResetSession() override {}
  void SetCancelFlag(int) override {}
  void ShowInMainView() override {}
  void LoadOptionsFromDoc() override {}
  void FillDatasetList() override {}
  bool GetCaptionText(std::string& text, bool) override {
    text.clear();
    return false;
  }
  std::string ProposedDatasetPath() const override { return proposedPath_; }
  void SetProposedDatasetPath(const std::string& path) override { proposedPath_ = path; }

 private:
  std::string proposedPath_;
};
