// The rows of the dataset-information dialog, built from the open dataset: how it is viewed and
// loaded, what kind of series it is, and the acquisition and reconstruction records of its logs.
#pragma once

#include <string>

#include "dataset/acquisition_record.h"
#include "dataset/dataset_info_content.h"

class CPallaskopDoc;

DatasetInfoContent BuildDatasetInfo(CPallaskopDoc& doc);
// The study date and time as recorded, with English month names whatever the locale, and no time-zone
// conversion: "Jan 05, 2021  13:04:05". "Not found" before 1991 or for an impossible date.
std::string StudyDateText(const AcquisitionRecord& record);
