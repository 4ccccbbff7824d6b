// The document's open of raw volumes, as File-Open runs it: the first byte picks an f4f series (up to
// three images scan0023.f4f, scan0025.f4f, scan0027.f4f cut at the file marker) or an Interfile header
// and, after the marker, its data file "volume.raw". The open reads the headers, finds the value range
// (scanning the data when the headers give none) and loads the first image for 2D viewing.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "fuzz_support.h"
#include "platform/prompts.h"
#include "recording_host.h"

namespace {

// The document keeps its preferences in a registry folder of this process's own, removed at exit; it
// never waits.
void PrepareProcess() {
  static const std::string* const registry = [] {
    auto* folder = new std::string(fuzz::Folder() + "_registry");
    ::setenv("XDG_CONFIG_HOME", folder->c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(*registry); });
    SetDocSleeper([](int) {});
    return folder;
  }();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareProcess();
  fuzz::ClearFolder();
  std::string_view input = fuzz::AsText(data, size);
  const bool interfile = fuzz::TakeChoice(input, 2) == 1;
  std::string target;
  if (interfile) {
    const std::vector<std::string_view> parts = fuzz::SplitInput(input, 2);
    target = fuzz::WriteInput("volume.hdr", parts[0]);
    if (parts.size() > 1) fuzz::WriteInput("volume.raw", parts[1]);
  } else {
    const std::vector<std::string_view> parts = fuzz::SplitInput(input, 3);
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string path = fuzz::WriteInput("scan00" + std::to_string(23 + 2 * i) + ".f4f", parts[i]);
      if (i == 0) target = path;
    }
  }
  platform::UnattendedPrompts unattended([](const platform::PromptRecord&, int) {});
  RecordingHost host;
  CPallaskopDoc doc(&host);
  doc.OpenDataset(target.c_str(), -1, 0, 4, false, true);
  return 0;
}
