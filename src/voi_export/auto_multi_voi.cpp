#include "voi_export/auto_multi_voi.h"

#include <QCheckBox>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "document/pallaskop_doc.h"
#include "document/view_rotation.h"
#include "imaging/orientation_frame.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "voi_export/model/voi_list_file.h"
#include "voi_export/multi_voi_dlg.h"

namespace {

// A list file that is there but that no reader opens (a named pipe, a folder, a symbolic link loop, a
// file this user may not read): what it is, or the system's reason. "" when it opens or is missing.
std::string UnopenableList(const std::string& path) {
  const int fd = platform::OpenForReading(path);
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (fd >= 0 || error == ENOENT) return {};
  if (const std::string kind = platform::NonRegularFileText(path); !kind.empty())
    return platform::FormatC("The file %s is %s.", path.c_str(), kind.c_str());
  return platform::FormatC("The file %s cannot be read: %s.", path.c_str(), platform::SystemErrorText(error).c_str());
}

// A list file read into `list`: its number of VOIs (0 when missing or empty); `why` receives what was
// wrong with it (a malformed entry ends the list there; a file no reader opens, what it is).
int32_t ReadList(const std::string& path, VoiList& list, std::string& stem, OrientationFrame& frame,
                 std::string& why) {
  FreeVoiList(list);
  frame.ResetFrame();
  why = UnopenableList(path);
  if (!why.empty() || !platform::IsFile(path)) return 0;
  return std::max(ReadVoiListFile(why, path, list, stem, &frame), 0);
}

}  // namespace

bool RunAutoMultiVoi(AutoMultiVoiFrame& frame, AutoMultiVoiTexts& texts, bool ask, const std::string& listFile,
                     bool save) {
  texts.errors.clear();
  texts.info.clear();
  texts.notices.clear();
  CPallaskopDoc* doc = frame.Document();
  C3DROIDlg* pane = frame.MultiVoiPane();
  if (!doc || !pane) {
    texts.errors += "Null pointers. Not ready.\n";
    return false;
  }
  const auto mode = [doc] { return doc->Dataset().ViewingMode; };
  const int32_t type = doc->Dataset().dsInfoOrig.iDatasetType;
  if ((mode() != kView2D && mode() != kView3D) || (type != 20 && type != 23)) return true;
  const auto tell = [&](const std::string& text) {
    if (ask && !text.empty()) platform::MessageBox(text, "Attention!");
  };

  if (mode() == kView2D) {
    std::string messages;
    if (frame.LoadFor3D(messages, ask))
      texts.info += platform::FormatC("Given dataset is loaded for 3D viewing: \n%s\n", doc->Dataset().sFileName.c_str());
    else {
      // The load's reasons each start a line: the first follows the indent.
      const size_t first = std::min(messages.find_first_not_of('\n'), messages.size());
      texts.errors += platform::FormatC("Failed loading in 3D. Possible reason: \n  %s", messages.c_str() + first);
    }
    const int32_t loaded = doc->Dataset().iSlicesLoaded;
    if (loaded > 0 && loaded < doc->Dataset().iNrSlice) {
      texts.errors += "\nData are not fully loaded. \n";
      if (save) {
        tell(texts.errors);
        texts.interrupted = 1;
        return false;
      }
    }
  }
  if (!(mode() == kView3D && (type == 20 || (type == 23 && doc->Dataset().iSlicesLoaded > 1)))) {
    texts.errors += "\nMulti-VOI is available only in 3D-view mode. \n";
    tell(texts.errors);
    return false;
  }

  doc->SetVoiShown(true);
  if (!frame.IsMultiVoiPaneVisible()) frame.ShowMultiVoiPane(true);

  // A given list that gave no VOI, or only some of them, and a list found that cannot be placed in the
  // volume are not saved: neither the VOI taken from the selection in their place nor part of the list is
  // what the run was asked to save.
  std::string notSaved;  // why a run asked to save saves nothing
  if (doc->View().voiList.count < 1) {
    pane->ResetMultiVoi();
    VoiList read;
    std::string stem;
    OrientationFrame listFrame;
    int32_t n = 0;
    if (!listFile.empty()) {
      std::string why;
      n = ReadList(listFile, read, stem, listFrame, why);
      if (n > 0)
        texts.info += platform::FormatC("%d VOI's are found in vlf file:\n %s. \n ", n, listFile.c_str());
      else
        texts.errors += platform::FormatC("No VOI is found in (or file does not exist): %s.\n", listFile.c_str());
      if (!why.empty()) texts.errors += why.substr(why.front() == '\n' ? 1 : 0) + "\n";
      if (n < 1 || !why.empty()) notSaved = "No VOI is saved: the VOI list file could not be read whole.\n";
    } else {
      const std::string& file = doc->Dataset().sFileName;
      const size_t cut = size_t(doc->Dataset().nSeqDigits) + 4;
      const std::string own = file.size() > cut ? file.substr(0, file.size() - cut) + "_VOIList.vlf" : std::string();
      const std::string& fallback = pane->Model().options.defaultListPath;
      for (const std::string& candidate : {own, pane->Model().options.useDefaultList ? fallback : std::string()}) {
        if (candidate.size() <= 3) continue;
        std::string why;
        n = ReadList(candidate, read, stem, listFrame, why);
        if (n > 0) {
          texts.info += platform::FormatC("%d VOI's are found in vlf file: %s. \n ", n,
                                          platform::NameOf(candidate).c_str());
          break;
        }
      }
    }
    if (n > 0) {
      pane->AddVoi();
      VoiList voiList = doc->View().voiList;
      std::string why;
      if (CopyVoiList(read, voiList, &why) != n) {
        // A list that cannot be carried into this volume is not replaced by the selection's box.
        const std::string unplaced = platform::FormatC("The VOIs of the list cannot be placed in this volume: %s\n",
                                                       why.c_str());
        texts.errors += unplaced;
        tell(unplaced);
        notSaved = "No VOI is saved: the VOI list does not fit this volume.\n";
      } else {
        pane->Model().autoLabel = !stem.empty();
        if (!stem.empty()) pane->Model().stem = stem;
        doc->SetVoiList(std::move(voiList));
        // A tilted frame is cut from memory: the view asks before it loads a paged volume there, so a
        // silent run loads it first.
        if (!ask && IsFrameTilted(listFrame) && !doc->Dataset().bVolumeInRam) {
          std::string messages;
          if (doc->LoadVolumeIntoMemory(messages, 1) == 0) {
            texts.errors += messages + "\nFailed loading. No 3D rotation possible.\n";
            return false;
          }
        }
        tell(pane->ApplyListFrame(listFrame));
      }
    }
    if (doc->View().voiList.count < 1) {
      pane->AddVoi();
      pane->UpdateVoiFromSelection(0, true);
    } else {
      pane->FillVoiList();
      pane->ActivateVoi(0, true);
    }
  }
  pane->shiftAll->setChecked(false);
  pane->Model().shiftAll = false;

  if (save) {
    if (!notSaved.empty()) {
      texts.errors += notSaved;
      return false;
    }
    std::string messages, notices;
    const bool saved = pane->SaveAll(messages, texts.interrupted, ask, &notices);
    texts.saved = saved && texts.interrupted == 0;
    if (texts.saved) {
      texts.info += messages;
      texts.notices += notices;
    }
    if (texts.interrupted) texts.errors += messages;  // what a stop left saved
    // A save that failed is the task's failure: "/m1 /C" must not end as if the VOIs were saved.
    if (!saved) {
      texts.errors += messages;
      return false;
    }
  }
  return true;
}

void OnMultiVoi(AutoMultiVoiFrame& frame) {
  if (frame.IsMultiVoiPaneVisible()) {
    frame.ShowMultiVoiPane(false);
    if (CPallaskopDoc* doc = frame.Document()) doc->SetVoiShown(false);
    return;
  }
  AutoMultiVoiTexts texts;
  RunAutoMultiVoi(frame, texts, true, std::string(), false);
}
