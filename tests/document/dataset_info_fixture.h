// The dataset the dataset-information tests describe: a rat scan's series with its acquisition and
// reconstruction logs.
#pragma once

#include <cstring>
#include <memory>

#include "document_fixture.h"

class DatasetInfoTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(nullptr);
  void SetUp() override {
    doc->sFileName = "/data/rat/rat0000.tif";
    doc->dsInfoOrig = DatasetInfo{};
  }
  void Records() {
    std::strcpy(doc->acqRecord.sourceFileName, "rat.log");
    doc->acqRecord.rotationRange = 180;
    doc->acqRecord.rotationStep = 0.4f;
    std::strcpy(doc->acqRecord.scannerLabel, "TARVOLT1172A");
    std::strcpy(doc->recRecord.sourceFileName, "rat_rec.log");
    doc->recRecord.filterCutoff = 50;
    doc->recRecord.valueInversion = -1;
  }
};
