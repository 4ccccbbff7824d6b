/*
 * Wraps one VOI reslice in a series replacement. Begin opens a staging folder beside the output,
 * and the reslicer writes there with its messages captured. Only on success does Commit swap the
 * staged series for the earlier one, whose files EarlierSeriesOf lists. Messages, last file and
 * debug text are then mapped to their published paths before they are returned or shown.
 */
#include "voi_export/voi_publish.h"

#include <utility>
#include <vector>

#include "document/dataset_files.h"
#include "formats/output_formats.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/series_replacement.h"

namespace {

// Passed to Begin as the name prefix of the staging folder.
constexpr const char* kStagingPrefix = ".voi-saving-";

// The earlier series of `outputName`, listed under the replacement's lock, with the files of its folder
// that the user agreed to replace when asked.
platform::EarlierSeries EarlierSeriesOf(const std::string& outputName, const char* extension, int8_t digits,
                                        const std::vector<std::string>& replacing) {
  platform::EarlierSeries earlier;
  const std::string logName = platform::NameOf(outputName) + ".log";
  // Only the first file named <name>.log, ignoring case, becomes the log; later matches and every
  // other file go to others, and no files found gives empty lists.
  for (std::string& file : DatasetFilesOf(outputName.c_str(), extension, 1, 1, -1, -1, digits)
                               .value_or(std::vector<std::string>()))
    if (earlier.log.empty() && platform::EqualsNoCase(platform::NameOf(file), logName)) earlier.log = std::move(file);
    else earlier.others.push_back(std::move(file));
  // Files the user agreed to replace are added only when they lie in the output's own folder.
  for (const std::string& file : replacing)
    if (platform::FolderOf(file) == platform::FolderOf(outputName)) earlier.others.push_back(file);
  return earlier;
}

}  // namespace

int32_t ResliceReplacingEarlier(CPallaskopDoc& doc, VoiResliceJob job, int8_t digits, VoiPublishOutcome& outcome,
                                const VoiReslicer& reslice) {
  outcome = {};
  // The original name is kept because job.outputName is redirected into staging below.
  const std::string outputName = job.outputName, folder = platform::FolderOf(outputName);
  const std::string name = platform::NameOf(outputName), logName = name + ".log";
  const bool show = job.showMessages;
  std::string* const messagesOut = job.messagesOut;
  std::string* const lastFileOut = job.lastFileOut;

  platform::SeriesReplacement replacement;
  // A Begin failure returns 0 with Begin's reason before the reslicer runs.
  if (replacement.Begin(folder, kStagingPrefix, logName, outcome.reason) != 0) {
    if (messagesOut) *messagesOut = outcome.reason;
    if (show) platform::MessageBox(outcome.reason, "Error");
    return 0;
  }
  std::string messages, lastFile, debug;
  job.outputName = platform::JoinPath(replacement.StagingPath(), name);
  // The reslicer shows no boxes itself, so its staging paths never reach the user unmapped.
  job.showMessages = false;
  job.messagesOut = &messages;
  job.debugOut = &debug;
  job.lastFileOut = lastFileOut ? &lastFile : nullptr;
  int32_t ok = reslice ? reslice(doc, job) : ResliceAndSaveVoi(doc, job);
  messages = replacement.AsPublished(std::move(messages));
  // A save that fails before its commit still says what Begin found kept of an interrupted one.
  if (!ok) outcome.notice = platform::KeptEarlierFilesText(replacement.Kept());
  if (ok) {
    const OutputFormat* format = OutputFormatOf(job.outputType);
    // An unknown output type falls back to the bmp extension when the earlier images are listed.
    const char* extension = format ? format->extension : "bmp";
    const platform::ReplacementOutcome placed =
        replacement.Commit([&] { return EarlierSeriesOf(outputName, extension, digits, job.replacing); }, logName);
    if (!placed.Through()) {
      ok = 0;
      // Appends on a new line unless the messages are empty or already end with one.
      messages += (messages.empty() || messages.back() == '\n' ? "" : "\n") + platform::ReplacementText(placed);
    } else {
      outcome.notice = platform::ReplacementText(placed);
    }
  }
  // Discard runs after both success and failure on every path past Begin.
  replacement.Discard();
  const bool stopped = job.cancelled && *job.cancelled;
  outcome.reason = messages;
  if (messagesOut) *messagesOut = messages;
  // The last file is reported only on success, at its published path.
  if (lastFileOut) *lastFileOut = ok ? replacement.AsPublished(lastFile) : std::string();
  if (show) {
    // A success warns only when the messages exceed four characters; a stop shows no error box.
    if (ok && messages.size() > 4) platform::MessageBox(messages, "Warning");
    else if (!ok && !stopped && !messages.empty()) {
      platform::MessageBox(messages, "Error");
      if (!debug.empty())
        platform::MessageBox(platform::FormatC("Additional debug info: %s  ", replacement.AsPublished(debug).c_str()),
                             "Error");
    }
  }
  return ok;
}
