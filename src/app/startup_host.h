// What start-up asks of the document, the frame and the panes once the main window is shown. Each
// member does nothing until the part of the program it stands for fills it; tests record the calls.
#pragma once

#include <cstdint>
#include <string>

class CPallaskopCommandLine;

// What the document holds after the command-line open.
struct StartupDataset {
  std::string currentFile;
  int viewingMode = 0;    // 0 none, 1 "2D", 2 to 7 the volume modes
  int32_t totalSeq = 0;   // images of the series
  int32_t filesFound = 0; // sequence files found
  int digitCount = 0;
  bool startAnimationAutomatically = false;  // the preference
};

class StartupHost {
 public:
  virtual ~StartupHost() = default;
  // Clears the document's annotation block and reads the default annotation settings file, applying
  // its values even when the file is missing.
  virtual void ReadAnnotationSettings() {}
  // Minimises the main frame.
  virtual void MinimiseFrame() {}
  // The frame's open of a dataset file (animation flag 1: the open may start the animation).
  virtual void OpenDatasetFromFile(const std::string& /*fileName*/, int /*digits*/, int /*animationFlag*/) {}
  virtual StartupDataset OpenedDataset() { return {}; }
  virtual void UpdateRecentFiles(const std::string& /*fileName*/, int /*digits*/) {}
  // The automatic multi-VOI task of "/m0" and "/m1". A run that closes itself ("/m1 ... /c") ends the
  // program afterwards whatever the outcome, and asks nobody anything.
  struct AutoTaskEnd {
    bool endProgram = false;
    int exitCode = 0;     // non-zero: the task failed
    std::string reasons;  // what went wrong, for standard error
  };
  virtual AutoTaskEnd RunAutoMultiVoi(const CPallaskopCommandLine& /*commandLine*/) { return {}; }
  // Closes the dataset (its workers stopped first, its paged volume released) before the program ends
  // after the automatic task.
  virtual void CloseDatasetForExit() {}
  // Loads the opened 2D series for 3D viewing, as "Load For 3D Viewing" does.
  virtual void LoadFor3D() {}
  virtual void StopAnimation(int /*waitMs*/) {}
  virtual void StartAnimation() {}
  // Binds the profile curves and refreshes the image-control and 3D-navigation panes from the document.
  virtual void RefreshPanes() {}
};
