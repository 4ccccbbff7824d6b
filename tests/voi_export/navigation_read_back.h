// Checks of the navigation image an export writes beside its series: it must be the file that reading
// the new series back makes (CPallaskopDoc::CreateSprFile), and the read-back runs only where the
// export could not project the images itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "progress_script.h"
#include "test_support.h"

// The navigation image `spr` as the export wrote it equals, byte for byte, the one made by reading the
// series of `startFile` back (which takes its place).
inline testing::AssertionResult NavigationImageIsReadBack(CPallaskopDoc& doc, const std::string& spr,
                                                          const std::string& startFile, uint8_t digits = 4) {
  const std::vector<uint8_t> written = testing_support::ReadBytes(spr);
  if (written.empty()) return testing::AssertionFailure() << spr << " was not written";
  if (platform::RemoveFile(spr) != 0) return testing::AssertionFailure() << spr << " cannot be removed";
  if (doc.CreateSprFile(startFile, nullptr, digits) == 0)
    return testing::AssertionFailure() << "reading the series of " << startFile << " back made nothing";
  if (testing_support::ReadBytes(spr) != written)
    return testing::AssertionFailure() << spr << " differs from the one read back";
  return testing::AssertionSuccess();
}

// Whether the series was read back for its navigation image (the read-back's progress window).
inline bool SeriesWasReadBack(const ProgressScript& progress) {
  for (const auto& w : progress.Windows())
    if (w.title == "Create SPR file for navigation") return true;
  return false;
}
