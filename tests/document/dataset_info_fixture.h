// The dataset the dataset-information tests describe: a rat scan's series with its acquisition and
// reconstruction logs.
#pragma once

#include <cstring>
#include <memory>

#include "document_fixture.h"

// Fixture for the dataset-information tests: a document built without a host, named after the
// first image of a series, with its original dataset info reset to a default-constructed
// DatasetInfo.
class DatasetInfoTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(nullptr);
  void SetUp() override {
    MutableDataset(*doc).sFileName = "/data/rat/rat0000.tif";
    MutableDataset(*doc).dsInfoOrig = DatasetInfo{};
  }
  // Fills both logs with values the tests read back; the rotation range is nonzero because, as the
  // tests show, a range of 0 leaves the acquisition section unavailable.
  void Records() {
    std::strcpy(MutableDataset(*doc).acqRecord.sourceFileName, "rat.log");
    MutableDataset(*doc).acqRecord.rotationRange = 180;
    MutableDataset(*doc).acqRecord.rotationStep = 0.4f;
    std::strcpy(MutableDataset(*doc).acqRecord.scannerLabel, "TARVOLT1172A");
    std::strcpy(MutableDataset(*doc).recRecord.sourceFileName, "rat_rec.log");
    MutableDataset(*doc).recRecord.filterCutoff = 50;
    MutableDataset(*doc).recRecord.valueInversion = -1;
  }
};
