// The annotation settings file ("PK_Annotation.ini", section "Personalized Annotation") and the remark
// lines that the settings dialog keeps in the shown dataset's log (section "User remarks").
#pragma once

#include <cstdint>
#include <string>

#include "dataset/annotation_block.h"

class CPallaskopDoc;

inline constexpr const char* kAnnotationSection = "Personalized Annotation";
inline constexpr const char* kAnnotationFileName = "PK_Annotation.ini";
inline constexpr const char* kRemarksSection = "User remarks";

// Reads the settings of `file` into `block`. 1 when the file exists and identifies itself, else 0 with
// the reason in `error`. Without `force` a file that fails is not read; with it every key is read
// anyway (a missing file gives every default). The font and colours are read only when the block has a
// font record, and replace it only when the file gives a font of some height, width or weight.
int ReadAnnotationSettings(std::string& error, const std::string& file, AnnotationBlock& block, bool force);

// Where the remark lines of the shown dataset go: the name written into the block and the dataset's
// log (empty: no log to write).
struct RemarkTarget {
  std::string datasetName;
  std::string logFile;
};
// The target for the dataset whose image `imageFile` is shown (`digits` sequence digits): in 2D
// viewing the image's name, otherwise the dataset's prefix; the log is the image path without its
// sequence number and extension, followed by ".log".
RemarkTarget RemarkTargetOf(int32_t viewingMode, const std::string& imageFile, int digits);
RemarkTarget RemarkTargetOf(const CPallaskopDoc& doc);

// Replaces the file's settings section with the block's settings, in one replacement of the file, then,
// with `remarks`, writes the remark lines as WriteRemarkLines does. False, with the reason in `error`,
// when a file cannot be written: that file then keeps what it held, whole.
bool SaveAnnotationSettings(std::string& error, const std::string& file, AnnotationBlock& block,
                            const RemarkTarget* remarks);
// Sets the block's dataset name from the target and, when the dataset's log exists, writes the three
// remark lines into it ("Remarks Line 1" ... 3; an empty line deletes its key), all three or none.
// True when nothing failed (a missing log is no failure).
bool WriteRemarkLines(std::string& error, AnnotationBlock& block, const RemarkTarget& target);

// The document's settings through its "Annotation setting file", at start-up: the block and the font
// record cleared, the block's font pointing at the document's record, every key read (forced).
int ReadDocumentAnnotationSettings(CPallaskopDoc& doc, std::string& error);
