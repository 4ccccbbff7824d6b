/*
 * Exercises the preference rules that sit below the document: choosing and creating the temporary
 * folder, parsing and formatting the seven-number image options text, the range and finiteness
 * fallbacks, and the test for a program file in a folder. ChooseTempFolder takes the stored value,
 * a default and a prompt callback, and returns a TempFolderChoice. UseProductSubFolder then acts
 * on that choice's folder, toStore and chosen fields, so the two are called in that order. Folders
 * come from testing_support::TempDir, and the image options cases run under InBothLocales so
 * number parsing may not depend on the locale.
 */
#include "document/preference_rules.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "locales.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "test_support.h"

namespace {

// Prompt callback for cases where a usable folder exists. Any call records a test failure and
// returns no folder.
std::optional<std::string> NoPrompt() {
  ADD_FAILURE() << "the folder prompt was not expected";
  return std::nullopt;
}

TEST(TempFolder, FirstStartMakesTheProductSubFolderAndTheSecondUsesTheParent) {
  testing_support::TempDir tmp;
  TempFolderChoice first = ChooseTempFolder("", tmp.Path(), NoPrompt);
  EXPECT_EQ(first.toStore, tmp.Path());
  // On a first start with nothing stored, the default is returned as the value to store.
  // UseProductSubFolder then appends the product folder and makes it with permission bits 0700.
  UseProductSubFolder(first);
  EXPECT_EQ(first.folder, tmp.File("Pallaskop"));
  struct stat info {};
  ASSERT_EQ(::stat(first.folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // With a stored folder that exists, nothing is to be stored and UseProductSubFolder leaves the
  // folder as it is. The default "/unused" would show up here if it were taken.
  TempFolderChoice second = ChooseTempFolder(tmp.Path(), "/unused", NoPrompt);
  EXPECT_FALSE(second.toStore);
  UseProductSubFolder(second);
  EXPECT_EQ(second.folder, tmp.Path());
}

TEST(TempFolder, StoredValuesThatCountAsMissingGiveTheDefault) {
  testing_support::TempDir tmp;
  testing_support::WriteText(tmp.File("plain-file"), "x");
  const std::string fallback = tmp.File("default");
  // Each stored value counts as missing: empty, a drive-only name, a relative path, a path that
  // does not exist, and a plain file. In every case the default is both used and returned for
  // storing, and the default folder has been made.
  for (const std::string stored : {std::string(), std::string("C:"), std::string("relative/folder"),
                                   tmp.File("missing"), tmp.File("plain-file")}) {
    const TempFolderChoice choice = ChooseTempFolder(stored, fallback, NoPrompt);
    EXPECT_EQ(choice.folder, fallback) << stored;
    EXPECT_EQ(choice.toStore, fallback) << stored;
    EXPECT_TRUE(platform::IsFolder(fallback));
  }
}

TEST(TempFolder, AFolderEndingInTheProductNameGetsNoFurtherSubFolder) {
  testing_support::TempDir tmp;
  // The name ends in the product name in another letter case, and no "Pallaskop" folder may be
  // created below it.
  const std::string stored = tmp.File("my_PALLASKOP");
  ASSERT_EQ(::mkdir(stored.c_str(), 0700), 0);
  TempFolderChoice choice = ChooseTempFolder(stored, "/unused", NoPrompt);
  UseProductSubFolder(choice);
  EXPECT_EQ(choice.folder, stored);
  EXPECT_FALSE(platform::PathExists(stored + "/Pallaskop"));
}

TEST(TempFolder, ADefaultThatCannotBeMadeAsksForAFolder) {
  testing_support::TempDir tmp;
  testing_support::WriteText(tmp.File("file"), "x");
  const std::string impossible = tmp.File("file/tmp");  // below a plain file: not even root can make it
  const std::string picked = tmp.File("picked");
  ASSERT_EQ(::mkdir(picked.c_str(), 0700), 0);

  // PromptScript scripts the answer to the folder prompt and records the prompts asked in Asked().
  // Here the folder prompt is cancelled.
  platform::PromptScript cancelling;
  cancelling.Cancel(platform::PromptKind::kFolder);
  // With nothing stored and a default that cannot be made, AskTempFolder asks once. After the
  // cancel, the folder stays the unmade default, nothing is stored, chosen is false, and no
  // subfolder is added.
  TempFolderChoice cancelled = ChooseTempFolder("", impossible, AskTempFolder);
  EXPECT_EQ(cancelling.Asked().size(), 1u);
  EXPECT_EQ(cancelled.folder, impossible);
  EXPECT_FALSE(cancelled.toStore);
  EXPECT_FALSE(cancelled.chosen);
  UseProductSubFolder(cancelled);
  EXPECT_EQ(cancelled.folder, impossible);

  // The program's prompt: the folder chooser with the rule's title.
  platform::PromptScript script;
  script.AnswerFolder(picked);
  // "C:" counts as missing, so the same prompt path is taken. The picked folder is what gets
  // stored, and the product subfolder goes below it.
  TempFolderChoice chosen = ChooseTempFolder("C:", impossible, AskTempFolder);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].folder.title, "Please select a directory for holding temp files");
  EXPECT_EQ(chosen.toStore, picked);
  UseProductSubFolder(chosen);
  EXPECT_EQ(chosen.folder, picked + "/Pallaskop");
}

TEST(ImageOptions, ReadNumbersByFieldWithRangesInEveryLocale) {
  struct Case {
    const char* text;
    int count;
    ImageOptions expected;
  };
  // Default-constructed options are the fallback fields 0 0 1 0 1 1 0.02, as the short-text case
  // shows.
  const ImageOptions defaults;
  // count is how many numbers were read before the first failure. A number outside its range still
  // counts but leaves its field at the default. For example, the first case reads seven numbers,
  // yet the 2 for profileLinear becomes 0 and the 0 for smoothPasses becomes 1.
  const Case cases[] = {
      {"1 2 0 1 0 2 0.5", 7, {1, 0, 0, 1, 1, 2, 0.5f}},     // 2 and 0 are outside their ranges
      {"3 1 12 4 50 50 0.125", 7, {3, 1, 12, 4, 50, 50, 0.125f}},
      {"5 1 2", 3, {5, 1, 2, 0, 1, 1, 0.02f}},              // a short text fills the leading fields
      {"", 0, defaults},
      {"abc", 0, defaults},
      {"7 1.5 2 2 2 2 0.1", 2, {7, 1, 1, 0, 1, 1, 0.02f}},  // "%d" reads the 1, then stops at the '.'
      {"-1 0 1 5 51 0 0.00005", 7, defaults},               // each outside its range
      {"0 0 1 0 1 1 1e999", 7, defaults},                   // a threshold that is not finite
      {"0 0 1 0 1 1 1e39", 7, defaults},                    // finite only as a double
      {"0 0 1 0 1 1 0,5", 7, {0, 0, 1, 0, 1, 1, 0.02f}},    // a comma is no decimal point: 0
      {"  4   0  20 3 9 9   0.03", 7, {4, 0, 20, 3, 9, 9, 0.03f}},
  };
  InBothLocales([&] {
    for (const Case& c : cases) {
      const ImageOptions o = ParseImageOptions(c.text);
      EXPECT_EQ(o.count, c.count) << c.text;
      EXPECT_EQ(o.profileWidth, c.expected.profileWidth) << c.text;
      EXPECT_EQ(o.profileLinear, c.expected.profileLinear) << c.text;
      EXPECT_EQ(o.crossHairKind, c.expected.crossHairKind) << c.text;
      EXPECT_EQ(o.smoothKernel, c.expected.smoothKernel) << c.text;
      EXPECT_EQ(o.smoothPasses, c.expected.smoothPasses) << c.text;
      EXPECT_EQ(o.smoothSize, c.expected.smoothSize) << c.text;
      EXPECT_FLOAT_EQ(o.smoothThreshold, c.expected.smoothThreshold) << c.text;
    }
  });
}

TEST(ImageOptions, TheStoredCountDecidesTheThirdNumberWritten) {
  // The written text lists the fields in order, except that the third number comes from the stored
  // text rather than from crossHairKind. That is why the 9 here never appears.
  const ImageOptions options{4, 1, 9, 2, 3, 5, 0.25f};
  struct Case {
    const char* stored;
    const char* written;
  };
  // Only a stored text of exactly six numbers passes its third number through, and a value above 2
  // is written as 1. Seven, five or no numbers all give 1.
  const Case cases[] = {
      {"1 0 2 0 1 1", "4 1 2 2 3 5 0.250000"},          // six numbers: the stored third stays
      {"1 0 0 0 1 1", "4 1 0 2 3 5 0.250000"},
      {"1 0 7 0 1 1", "4 1 1 2 3 5 0.250000"},          // a stored third above 2 becomes 1
      {"1 0 2 0 1 1 0.02", "4 1 1 2 3 5 0.250000"},     // seven numbers
      {"1 0 2 0 1", "4 1 1 2 3 5 0.250000"},            // five
      {"", "4 1 1 2 3 5 0.250000"},
  };
  InBothLocales([&] {
    for (const Case& c : cases) EXPECT_EQ(FormatImageOptions(options, c.stored), c.written) << c.stored;
    ImageOptions noThreshold = options;
    // A threshold of 0 is written as the default 0.020000.
    noThreshold.smoothThreshold = 0;
    EXPECT_EQ(FormatImageOptions(noThreshold, ""), "4 1 1 2 3 5 0.020000");
  });
}

TEST(PreferenceRanges, OutOfRangeValuesFallBack) {
  // Bounds are inclusive: 3 in 0..3 and 50000 in 1..50000 are kept. The values just outside, 4, -1
  // and 0, take the fallback.
  EXPECT_EQ(InRangeOr(3, 0, 3, 0), 3);
  EXPECT_EQ(InRangeOr(4, 0, 3, 0), 0);
  EXPECT_EQ(InRangeOr(-1, 0, 5, 0), 0);
  EXPECT_EQ(InRangeOr(50000, 1, 50000, 512), 50000);
  EXPECT_EQ(InRangeOr(0, 1, 50000, 512), 512);
  // The accepted cross-hair kinds have gaps: 3, 7 and 9, which lie between accepted kinds, fall
  // back to 1 just as -1 and 1000 do.
  for (int32_t kind : {0, 1, 2, 10, 15, 20}) EXPECT_EQ(ValidCrossHairKind(kind), kind);
  for (int32_t kind : {-1, 3, 7, 9, 21, 1000}) EXPECT_EQ(ValidCrossHairKind(kind), 1) << kind;
  // FiniteOr keeps a finite float and replaces infinity and NaN with the fallback.
  EXPECT_EQ(FiniteOr(2.5f, 1.0f), 2.5f);
  EXPECT_EQ(FiniteOr(std::numeric_limits<float>::infinity(), 1.0f), 1.0f);
  EXPECT_EQ(FiniteOr(std::nanf(""), 1.0f), 1.0f);
}

TEST(SiblingPrograms, OnlyAnExecutableFileOfTheNameCounts) {
  testing_support::TempDir tmp;
  testing_support::WriteText(tmp.File("Anavo"), "#!/bin/sh\n");
  ::chmod(tmp.File("Anavo").c_str(), 0755);
  testing_support::WriteText(tmp.File("Rendara"), "data");
  ::chmod(tmp.File("Rendara").c_str(), 0644);
  // Only an executable file under exactly the given name counts. A non-executable file, the name
  // with ".exe" added, or a directory named Anavo all count as absent.
  EXPECT_TRUE(FolderHoldsProgram(tmp.Path(), "Anavo"));
  EXPECT_FALSE(FolderHoldsProgram(tmp.Path(), "Rendara"));
  EXPECT_FALSE(FolderHoldsProgram(tmp.Path(), "Anavo.exe"));
  testing_support::TempDir other;
  ASSERT_EQ(::mkdir(other.File("Anavo").c_str(), 0755), 0);
  EXPECT_FALSE(FolderHoldsProgram(other.Path(), "Anavo"));
}

}  // namespace
