// The log of an exported series, from the open dataset's records.
#include <ctime>

#include "document/pallaskop_doc.h"
#include "voi_export/exports.h"
#include "voi_export/model/export_log.h"

ExportHold::ExportHold(CPallaskopDoc& doc, const std::string& output) : doc_(doc) {
  // An output that hits the source is refused before any hold is taken.
  if (!output.empty() && doc.OutputHitsSource(output)) {
    refusal_ = kOutputHitsSourceText;
    return;
  }
  // When the busy mark is the export mark, this hold sits within the caller's. It is held but not
  // owned, so its destructor ends nothing.
  if (doc.Jobs().WorkerBusy.load() == CPallaskopDoc::kExportBusyMark) {
    held_ = true;  // within the caller's hold
    return;
  }
  // A hold that cannot begin is refused as busy.
  held_ = own_ = doc.BeginExportHold();
  if (own_)
    scope_.emplace();
  else
    refusal_ = kBusyReadingText;
}

ExportHold::~ExportHold() {
  // The scope is released before the hold ends.
  scope_.reset();
  if (own_) doc_.EndExportHold();
}

bool ExportsMayRun(const CPallaskopDoc& doc) {
  return doc.Jobs().WorkerBusy.load() == 0 && !platform::LongOperationRunning();
}

int SaveLogCS(const CPallaskopDoc& doc, const std::string& stem, const std::string& description, std::string& messages,
              const ExportLogValues& values, const std::string& sourceLog) {
  messages.clear();
  // An empty stem skips the source check.
  if (!stem.empty() && doc.OutputHitsSource(stem)) {
    messages = kOutputHitsSourceText;
    return 0;
  }
  const auto& d = doc.Dataset();
  const ExportLogSource source{d.sFileName, static_cast<int8_t>(d.nSeqDigits), &d.acqRecord, &d.recRecord};
  ExportLogRequest request{stem,      description,  values.newMinimum, values.newMaximum, values.huSlope,
                           values.huIntercept, sourceLog, values.files,      values.rangeScaled};
  return ComposeExportLog(source, request, ExportProgramText(), ExportTimeStamp(std::time(nullptr)), messages);
}
