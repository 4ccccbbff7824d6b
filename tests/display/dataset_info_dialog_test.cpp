// The dataset-information dialog over the rows that the document builds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <cstdlib>

#include "../document/dataset_info_fixture.h"
#include "document/dataset_info.h"
#include "ui/dataset_info_dlg.h"

namespace {

TEST_F(DatasetInfoTest, TheDialogShowsTheRowsAndDisablesAMissingRecord) {
  Records();
  // A rotation range of zero is the case the dialog treats as a missing acquisition record, as the
  // checks on stAcquisition and lstAcquisition below show.
  MutableDataset(*doc).acqRecord.rotationRange = 0;
  const DatasetInfoContent content = BuildDatasetInfo(*doc);
  CDatasetInfoDlg dialog(content);
  dialog.show();
  // The dialog is shown and pending events run so that hint->isVisible can be true and the
  // optional grab sees a laid-out window.
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), " About the dataset");
  EXPECT_EQ(dialog.lstDataset->headerItem()->text(0), "Description");
  EXPECT_EQ(dialog.lstDataset->headerItem()->text(1), "Value      ");
  EXPECT_EQ(dialog.lstDataset->topLevelItemCount(), int(content.dataset.rows.size()));
  EXPECT_EQ(dialog.stAcquisition->text(), "Acquisition information: not available");
  EXPECT_FALSE(dialog.lstAcquisition->isEnabled());
  EXPECT_EQ(dialog.stReconstruction->text(), "Reconstruction information(rat_rec.log*)");
  EXPECT_EQ(dialog.lstReconstruction->topLevelItem(0)->text(0), "Reconstructed by");
  EXPECT_TRUE(dialog.hint->isVisible());
  // Only when PK_SCREENSHOTS names a directory is a picture of the dialog saved there as
  // dataset_info.png; otherwise the test writes nothing.
  if (const char* shots = std::getenv("PK_SCREENSHOTS")) dialog.grab().save(QString(shots) + "/dataset_info.png");
}

}  // namespace
