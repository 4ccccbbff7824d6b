// A folder that a save of the program's series replacement left half replaced: a series "tag" of
// `count` images ("Bone1NNNNN.tif", their text the tag and the number) and its log "Bone1.log", saved
// over what the folder holds by a real replacement, and that save ended by the system (strace's SIGKILL)
// at its k-th move into the folder, as a crash or a power cut ends it.
#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "rename_fault.h"
#include "test_support.h"
#include "traced_process.h"

namespace testing_support {

inline std::string SeriesImage(int i) { return "Bone1" + std::to_string(10000 + i) + ".tif"; }

inline void WriteSeries(const std::string& folder, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) WriteText(platform::JoinPath(folder, SeriesImage(i)), tag + std::to_string(i));
  WriteText(platform::JoinPath(folder, "Bone1.log"), "series=" + tag + "\ncount=" + std::to_string(count) + "\n");
}

// The names in `folder`, hidden ones too.
inline std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*")) names.insert(f.name);
  return names;
}

// The tag ("A", "B") when `folder` holds exactly that series whole beside the user's "notes.txt", "no log"
// when it holds no log (it does not open as a dataset), else "mixed:" and what it holds. Hidden entries (a
// staging folder or lock file a kill left) are not the dataset.
inline std::string SeriesHeldIn(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : FolderEntries(folder))
    if (name[0] != '.') names.insert(name);
  if (!names.count("Bone1.log")) return "no log";
  const std::string log = ReadText(platform::JoinPath(folder, "Bone1.log"));
  const std::string tag = log.substr(7, 1);
  const int count = std::atoi(log.c_str() + log.find("count=") + 6);
  std::set<std::string> expected = {"Bone1.log", "notes.txt"};
  bool whole = true;
  for (int i = 0; i < count; ++i) {
    const std::string image = SeriesImage(i);
    expected.insert(image);
    whole = whole && names.count(image) && ReadText(platform::JoinPath(folder, image)) == tag + std::to_string(i);
  }
  if (whole && names == expected) return tag;
  std::string mix = "mixed:";
  for (const std::string& name : names) mix += " " + name;
  return mix;
}

// A whole save of series `tag` into `folder` through the replacement (staging folders named `prefix`
// and six letters); 0 when it went through.
inline int SaveSeries(const std::string& folder, const std::string& prefix, const std::string& tag, int count) {
  platform::SeriesReplacement replacement;
  std::string failure;
  if (replacement.Begin(folder, prefix, "Bone1.log", failure) != 0) return 1;
  WriteSeries(replacement.StagingPath(), tag, count);
  const platform::ReplacementOutcome outcome = replacement.Commit(
      [&] {
        platform::EarlierSeries earlier{platform::JoinPath(folder, "Bone1.log"), {}};
        for (const platform::FoundFile& f : platform::FindFiles(folder, "Bone1?????.tif"))
          earlier.others.push_back(platform::JoinPath(folder, f.name));
        return earlier;
      },
      "Bone1.log");
  replacement.Discard();
  return outcome.Through() ? 0 : 1;
}

// The k-th move into `folder` of a save of `tag` over what `folder` holds now, found in strace's account
// of such a save (`account`: a file for it); the save is made.
inline TracedCall MoveInOfASave(const std::string& folder, const std::string& prefix, const std::string& tag,
                                int count, int k, const std::string& account) {
  return FindTracedCall(RenamesOf([&] { return SaveSeries(folder, prefix, tag, count); }, account), k,
                        MovesInto(folder, prefix));
}

// A save of `tag` into `folder` that the system ends at `call`; true when it ended so.
inline bool SaveKilledAt(const std::string& folder, const std::string& prefix, const std::string& tag, int count,
                         const TracedCall& call) {
  TracedChild child;
  child.Start({"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
               "inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.number)},
              [&] { return SaveSeries(folder, prefix, tag, count); });
  return call.number > 0 && child.Finish().Killed();
}

}  // namespace testing_support
