/*
 * Checks that a document built from a DocumentServices bundle calls the shell and projection
 * services it was given. The recorders append one line per call to a shared log, so a test can see
 * which calls were made, in what order, and with which flags. This covers construction, closing
 * and destruction. A second test checks that overlay mode keeps the caller's set-up and one colour
 * per secondary layer, and that resetting the dataset buffers clears all of it.
 */
#include <gtest/gtest.h>

#include "document_fixture.h"
#include "platform/paths.h"

namespace {

// A shell that records what the document asks of it, in place of the default one.
class RecordingShell : public IShellServices {
 public:
  explicit RecordingShell(std::vector<std::string>& log) : log_(log) {}
  void ReadPreferences(CPallaskopDoc&) override { log_.push_back("ReadPreferences"); }
  void SavePreferences(CPallaskopDoc&, bool withKeepInMemory) override {
    log_.push_back(std::string("SavePreferences ") + (withKeepInMemory ? "1" : "0"));
  }
  int32_t StopLinkSession(CPallaskopDoc&, bool confirm) override {
    log_.push_back(std::string("StopLinkSession ") + (confirm ? "1" : "0"));
    return 0;
  }

 private:
  // Held by reference, so the test's vector must outlive the recorder. It does, because it is
  // declared outside the block that owns the document.
  std::vector<std::string>& log_;
};

class RecordingProjection : public IProjectionServices {
 public:
  explicit RecordingProjection(std::vector<std::string>& log) : log_(log) {}
  void ResetGatingCurves(CPallaskopDoc&) override { log_.push_back("ResetGatingCurves"); }

 private:
  std::vector<std::string>& log_;
};

class DocumentServicesTest : public DocumentTest {};

TEST_F(DocumentServicesTest, ASubsystemReplacesItsServiceAndTheDocumentCallsIt) {
  std::vector<std::string> log;
  {
    DocumentServices services;
    services.shell = std::make_unique<RecordingShell>(log);
    services.projection = std::make_unique<RecordingProjection>(log);
    CPallaskopDoc doc(&host, std::move(services));
    EXPECT_EQ(log, std::vector<std::string>{"ReadPreferences"});
    EXPECT_EQ(doc.Prefs().sTempDir, platform::DefaultTempFolder());  // the constructor's own value stays
    log.clear();
    // Closing asks the shell to stop the link session with confirm false, then asks the projection
    // to reset its curves, in that order.
    doc.CloseDataset(1, 1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"StopLinkSession 0", "ResetGatingCurves"}));
    log.clear();
  }
  // Leaving the block destroys the document, which closes the dataset again and then saves
  // preferences with withKeepInMemory false.
  EXPECT_EQ(log, (std::vector<std::string>{"StopLinkSession 0", "ResetGatingCurves", "SavePreferences 0"}));
}

TEST_F(DocumentServicesTest, OverlayModeHoldsTheSetUpAndOneColourPerLayer) {
  CPallaskopDoc doc(&host);
  OverlaySetup setup{};
  setup.NrSecondary = 3;
  // Only one weight is set, so the later check shows the stored set-up carries the caller's
  // values.
  setup.Weight[2] = 17;
  ASSERT_TRUE(doc.InitOverlaySecondary(setup));
  EXPECT_EQ(doc.Dataset().bOverlay, 1);
  // One colour per secondary layer: three secondaries give three colours, each starting at 0.
  EXPECT_EQ(doc.Dataset().nLayerColors, 3);
  EXPECT_EQ(doc.Dataset().pLayerColors[2], 0);
  EXPECT_EQ(doc.Dataset().pOverlaySetup->Weight[2], 17);
  EXPECT_EQ(doc.Dataset().pDsInfoSecondary->iTotalSeq, 0);
  // The reset turns overlay off and frees the set-up, the colours and the secondary info together.
  ASSERT_TRUE(doc.ResetDatasetBuffers());
  EXPECT_EQ(doc.Dataset().bOverlay, 0);
  EXPECT_FALSE(doc.Dataset().pOverlaySetup || doc.Dataset().pLayerColors || doc.Dataset().pDsInfoSecondary);
}

}  // namespace
