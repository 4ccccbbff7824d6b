// Write access to the document's state groups for the document's own files: the helpers that its
// operations are made of (loaders, readers, extraction) change the state they are run for. No other
// layer includes this header; they read through the const accessors and change through the operations.
#pragma once

#include "document/pallaskop_doc.h"

inline ViewState& MutableView(CPallaskopDoc& doc) { return doc; }
inline DatasetState& MutableDataset(CPallaskopDoc& doc) { return doc; }
inline WorkerJobs& MutableJobs(CPallaskopDoc& doc) { return doc; }
inline LinkRecords& MutableLink(CPallaskopDoc& doc) { return doc; }
inline BusyState& MutableBusy(CPallaskopDoc& doc) { return doc; }
