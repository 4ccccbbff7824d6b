// COpenDialog: the open-file dialog with its panel below the file list: a preview of the selected
// image, its size and the size after down-sampling, "Open as" 3D or 2D, "Resize" with the factor and
// "Averaging in 3D", and "RGB->Gray:". A Qt file dialog (not the platform's own, so that the panel can
// join its layout) over OpenDialogLogic, which decides everything the panel shows.
#pragma once

#include <QFileDialog>

#include "document/open_dialog_logic.h"
#include "platform/qt/prompt_service.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class COpenDialog : public QFileDialog {
 public:
  COpenDialog(OpenDialogLogic& logic, const platform::FileDialogRequest& request, QWidget* parent = nullptr);
  // The logic's preview speaks through its own sink again (standard error) once the dialog is gone.
  ~COpenDialog() override;

  QCheckBox* previewBox = nullptr;
  QWidget* preview = nullptr;
  QLabel* imageSize = nullptr;
  QLabel* newSize = nullptr;
  QLabel* openAsLabel = nullptr;
  QComboBox* openAs = nullptr;
  QCheckBox* resizeBox = nullptr;
  QSpinBox* factor = nullptr;
  QCheckBox* averaging = nullptr;
  QComboBox* rgbToGray = nullptr;

  // The panel shows the logic's state again.
  void WriteControls();

 private:
  QWidget* BuildPanel();
  OpenDialogLogic& logic_;
  bool writing_ = false;
};

// Shows the dialog modally for the request; what ChooseFile's caller-dialog form expects.
platform::FileDialogResult ShowOpenDialog(OpenDialogLogic& logic, const platform::FileDialogRequest& request,
                                          QWidget* parent);
