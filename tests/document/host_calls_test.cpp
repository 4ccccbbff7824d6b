// The document counts its host calls in progress: entering it, or firing one of its events, from inside
// a host call is reported (the test mains make every report a test failure).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pallaskop_doc.h"
#include "platform/call_checks.h"
#include "recording_host.h"

namespace {

// Collects the reports instead of failing the test, for the length of a test.
class CollectedReports {
 public:
  CollectedReports() {
    previous_ = platform::SetCallCheckReporter([this](const std::string& failure) { reports.push_back(failure); });
  }
  ~CollectedReports() { platform::SetCallCheckReporter(std::move(previous_)); }
  std::vector<std::string> reports;

 private:
  platform::CallCheckReporter previous_;
};

TEST(HostCallCheck, AnEntryOrAnEventInsideAHostCallIsReportedAndNothingElse) {
  RecordingHost host;
  CPallaskopDoc doc(&host);
  CollectedReports collected;
  std::string messages;
  // A host that opened at once from inside QueueOpen would enter the document from inside its call.
  host.onQueueOpen = [&doc](const std::string& path) { doc.OpenDataset(path.c_str(), 0, 0, 4, false, false); };
  doc.RunAfterSavingAction(messages, "/nowhere/a0000.tif", 1, 0);
  ASSERT_FALSE(collected.reports.empty());
  EXPECT_NE(collected.reports[0].find("OpenDataset"), std::string::npos) << collected.reports[0];
  EXPECT_EQ(doc.HostCalls().Depth(), 0) << "the count ends with the call";

  collected.reports.clear();
  host.onQueueOpen = [&doc](const std::string&) { doc.ShowDisplayChange(kDisplayLayout); };
  doc.RunAfterSavingAction(messages, "/nowhere/a0000.tif", 1, 0);
  ASSERT_EQ(collected.reports.size(), 1u);
  EXPECT_NE(collected.reports[0].find("an event"), std::string::npos) << collected.reports[0];

  // The same entry and event outside a host call are no fault.
  collected.reports.clear();
  doc.ShowDisplayChange(kDisplayLayout);
  doc.InvalidateViews(kRefreshAll);
  EXPECT_TRUE(collected.reports.empty()) << testing::PrintToString(collected.reports);
}

}  // namespace
