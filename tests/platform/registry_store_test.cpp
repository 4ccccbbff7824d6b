/*
 * Tests the file-backed registry store. Keys under RegKey::CurrentUser map to one text file per
 * program below XDG_CONFIG_HOME, and the tests cover typed values, case-insensitive names, fixed
 * top keys, damaged files, concurrent writers and leftovers of interrupted writes. The fixture
 * points XDG_CONFIG_HOME at a temporary folder before each test and sets it back afterwards.
 * Create, Query and SetString wrap the store calls so each test reads as a sequence of settings
 * operations.
 */
#include "platform/registry_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ended_writer.h"
#include "platform/paths.h"
#include "test_support.h"

using namespace platform;
using testing_support::ReadText;
using testing_support::TempDir;

namespace {

constexpr uint32_t kCreateAccess = 0x2021F;  // what the settings helpers ask for
constexpr uint32_t kReadAccess = 0x20219;

// Points the store at a fresh folder for one test.
class RegistryStore : public ::testing::Test {
 protected:
  // The previous value is saved so TearDown can put it back.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }
  // The store file for a program, placed in the vendor folder inside the temporary config folder
  // with a .registry extension.
  std::string StoreFile(const std::string& program = "Pallaskop") const {
    return config_.Path() + "/Tarvolt/" + program + ".registry";
  }

  TempDir config_;
  std::string saved_;
};

// Creates the key below CurrentUser with create access and records any result other than success
// as a test failure, naming the path.
RegKey Create(const std::string& path, uint32_t access = kCreateAccess) {
  RegKey key;
  EXPECT_EQ(CreateRegKey(RegKey::CurrentUser(), path, access, key), kRegSuccess) << path;
  return key;
}

// The first call passes no buffer and only learns the size; the second fills a buffer of exactly
// that size. A missing value returns the marker "<missing>" so that comparisons show it plainly.
std::string Query(const RegKey& key, const std::string& name, uint32_t* type = nullptr) {
  uint32_t size = 0;
  if (QueryRegValue(key, name, nullptr, nullptr, &size) != kRegSuccess) return "<missing>";
  std::string data(size, '\0');
  EXPECT_EQ(QueryRegValue(key, name, type, data.data(), &size), kRegSuccess);
  return data;
}

int32_t SetString(const RegKey& key, const std::string& name, const std::string& text) {
  // The length includes the terminating NUL, so "C:\tmp" is stored as 7 bytes, as a later size
  // check expects.
  return SetRegValue(key, name, kRegSz, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

}  // namespace

TEST_F(RegistryStore, KeepsTypedValuesByteForByte) {
  const RegKey prefs = Create("Software\\Tarvolt\\Pallaskop\\Preferences");
  const uint32_t fps = 15;
  // The explicit length of 9 keeps the leading NUL byte inside the string.
  const std::string binary("\x00\xff\n\"\\[]=\x7f", 9);
  const std::string awkward = "quote \" backslash \\ tab\t newline\n \x01 \xc3\xa4 end";
  const std::string noTerminator = "abc";
  ASSERT_EQ(SetRegValue(prefs, "Frames per second", kRegDword, &fps, 4), kRegSuccess);
  ASSERT_EQ(SetString(prefs, "Temporary directory", "C:\\tmp"), kRegSuccess);
  ASSERT_EQ(SetString(prefs, "Awkward", awkward), kRegSuccess);
  ASSERT_EQ(SetRegValue(prefs, "Window", kRegBinary, binary.data(), 9), kRegSuccess);
  ASSERT_EQ(SetRegValue(prefs, "Raw", kRegSz, noTerminator.data(), 3), kRegSuccess);  // no NUL: kept so
  ASSERT_EQ(SetRegValue(prefs, "Short", kRegDword, "\x01\x02", 2), kRegSuccess);
  ASSERT_EQ(SetRegValue(prefs, "Empty", kRegBinary, nullptr, 0), kRegSuccess);
  ASSERT_EQ(SetString(prefs, "", "default"), kRegSuccess);

  // Read through a fresh key opened with other spellings: names ignore case.
  RegKey again;
  ASSERT_EQ(OpenRegKey(RegKey::CurrentUser(), "software\\TARVOLT\\pallaskop\\preferences", kReadAccess, again),
            kRegSuccess);
  // Path keeps the spelling used at creation, not the spelling passed to open.
  EXPECT_EQ(again.Path(), "Software\\Tarvolt\\Pallaskop\\Preferences");
  const struct {
    const char* name;
    uint32_t type;
    std::string data;
  } expected[] = {
      {"FRAMES PER SECOND", kRegDword, std::string("\x0f\0\0\0", 4)},
      {"Temporary directory", kRegSz, std::string("C:\\tmp\0", 7)},
      {"awkward", kRegSz, awkward + '\0'},
      {"Window", kRegBinary, binary},
      {"Raw", kRegSz, "abc"},
      {"Short", kRegDword, "\x01\x02"},
      {"Empty", kRegBinary, ""},
      {"", kRegSz, std::string("default\0", 8)},
  };
  for (const auto& e : expected) {
    // The type starts at 99, so a query that fails to fill it in also fails the type check.
    uint32_t type = 99;
    EXPECT_EQ(Query(again, e.name, &type), e.data) << e.name;
    EXPECT_EQ(type, e.type) << e.name;
  }

  // Size only, and a buffer too small.
  uint32_t size = 0;
  EXPECT_EQ(QueryRegValue(again, "Temporary directory", nullptr, nullptr, &size), kRegSuccess);
  EXPECT_EQ(size, 7u);
  char small[4];
  size = sizeof small;
  // A 4-byte buffer for 7 bytes gets kRegMoreData, and size is set to the 7 bytes needed.
  EXPECT_EQ(QueryRegValue(again, "Temporary directory", nullptr, small, &size), kRegMoreData);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(QueryRegValue(again, "Missing", nullptr, nullptr, &size), kRegNotFound);

  // Readable text, one file per program.
  const std::string text = ReadText(StoreFile());
  // The file shows bracketed key paths and quoted names, a dword as eight hex digits (15 becomes
  // 0000000f), and strings with doubled backslashes and no NUL. The unnamed value appears as @.
  EXPECT_NE(text.find("[Software\\Tarvolt\\Pallaskop\\Preferences]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Frames per second\"=dword:0000000f\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Temporary directory\"=\"C:\\\\tmp\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;

  // Replacing a value keeps its first spelling and place; deleting removes it.
  ASSERT_EQ(SetString(prefs, "TEMPORARY DIRECTORY", "/tmp"), kRegSuccess);
  // The separately opened key sees the replaced value, including its new 5-byte length.
  EXPECT_EQ(Query(again, "temporary directory"), std::string("/tmp\0", 5));
  ASSERT_EQ(DeleteRegValue(prefs, "awkward"), kRegSuccess);
  // Deleting an already deleted value reports kRegNotFound.
  EXPECT_EQ(DeleteRegValue(prefs, "awkward"), kRegNotFound);
  std::vector<std::string> names;
  ASSERT_EQ(ListRegValues(again, names), kRegSuccess);
  // Values are listed in their original order and first spellings, with Awkward gone.
  EXPECT_EQ(names, (std::vector<std::string>{"Frames per second", "Temporary directory", "Window", "Raw", "Short",
                                             "Empty", ""}));
}

// Before any write, only Software and the vendor key below it exist. Creating outside the vendor
// key, or through "..", is denied, and none of these calls creates the store file.
TEST_F(RegistryStore, KeysOpenCreateListAndDelete) {
  RegKey key;
  const RegKey root = RegKey::CurrentUser();
  // The fixed top exists before anything was written; nothing else outside it.
  EXPECT_EQ(OpenRegKey(root, "Software", kReadAccess, key), kRegSuccess);
  EXPECT_EQ(OpenRegKey(root, "SOFTWARE\\tarvolt", kReadAccess, key), kRegSuccess);
  EXPECT_EQ(OpenRegKey(root, "Software\\Tarvolt\\Pallaskop", kReadAccess, key), kRegNotFound);
  EXPECT_EQ(OpenRegKey(root, "Software\\Other", kReadAccess, key), kRegNotFound);
  // The failed open leaves the key closed.
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(CreateRegKey(root, "Software\\Other\\X", kCreateAccess, key), kRegAccessDenied);
  EXPECT_EQ(CreateRegKey(root, "Software\\Tarvolt\\..\\X", kCreateAccess, key), kRegAccessDenied);
  EXPECT_FALSE(PathExists(StoreFile()));

  // Creating below an opened parent makes the missing keys; a second create finds them.
  RegKey software;
  ASSERT_EQ(OpenRegKey(root, "Software", kCreateAccess, software), kRegSuccess);
  bool created = false;
  // One call creates all four missing levels and sets created; repeating it with other casing
  // finds them and clears created.
  ASSERT_EQ(CreateRegKey(software, "Tarvolt\\Pallaskop\\Settings\\Deep", kCreateAccess, key, &created),
            kRegSuccess);
  EXPECT_TRUE(created);
  ASSERT_EQ(CreateRegKey(software, "tarvolt\\PALLASKOP\\settings\\deep", kCreateAccess, key, &created),
            kRegSuccess);
  EXPECT_FALSE(created);
  EXPECT_EQ(key.Path(), "Software\\Tarvolt\\Pallaskop\\Settings\\Deep");
  Create("Software\\Tarvolt\\Pallaskop\\BarState");
  Create("Software\\Tarvolt\\Rendara\\Preferences");

  std::vector<std::string> names;
  ASSERT_EQ(OpenRegKey(root, "Software\\Tarvolt", kReadAccess, key), kRegSuccess);
  ASSERT_EQ(ListRegSubKeys(key, names), kRegSuccess);
  // Subkeys are listed sorted by name: BarState comes before Settings although it was created
  // later.
  EXPECT_EQ(names, (std::vector<std::string>{"Pallaskop", "Rendara"}));
  ASSERT_EQ(OpenRegKey(root, "Software\\Tarvolt\\Pallaskop", kReadAccess, key), kRegSuccess);
  ASSERT_EQ(ListRegSubKeys(key, names), kRegSuccess);
  EXPECT_EQ(names, (std::vector<std::string>{"BarState", "Settings"}));

  // A key opened for reading takes no values; values cannot sit on the fixed top.
  const uint32_t one = 1;
  // Here key was opened with read access, and software is the fixed top, so both writes are
  // denied.
  EXPECT_EQ(SetRegValue(key, "x", kRegDword, &one, 4), kRegAccessDenied);
  EXPECT_EQ(SetRegValue(software, "x", kRegDword, &one, 4), kRegAccessDenied);

  // A key with subkeys stays; leaves go, and the program key last takes its file with it.
  const RegKey program = Create("Software\\Tarvolt\\Pallaskop");
  // Settings still holds Deep, so deleting it is denied.
  EXPECT_EQ(DeleteRegKey(program, "Settings"), kRegAccessDenied);
  RegKey deep;
  ASSERT_EQ(OpenRegKey(program, "Settings\\Deep", kCreateAccess, deep), kRegSuccess);
  ASSERT_EQ(DeleteRegKey(program, "Settings\\Deep"), kRegSuccess);
  // A handle opened before its key was deleted reports kRegKeyDeleted on a write.
  EXPECT_EQ(SetRegValue(deep, "x", kRegDword, &one, 4), kRegKeyDeleted);  // opened before the delete
  EXPECT_EQ(DeleteRegKey(program, "Settings\\Deep"), kRegNotFound);
  ASSERT_EQ(DeleteRegKey(program, "Settings"), kRegSuccess);
  ASSERT_EQ(DeleteRegKey(program, "BarState"), kRegSuccess);
  // Deleting the program key removes its file, the other program's file stays, and the vendor key
  // cannot be deleted.
  ASSERT_EQ(DeleteRegKey(root, "Software\\Tarvolt\\Pallaskop"), kRegSuccess);
  EXPECT_FALSE(PathExists(StoreFile()));
  EXPECT_TRUE(PathExists(StoreFile("Rendara")));
  EXPECT_EQ(DeleteRegKey(root, "Software\\Tarvolt"), kRegAccessDenied);
}

TEST_F(RegistryStore, DamagedFileIsCopiedAsideBeforeItIsRewritten) {
  const RegKey prefs = Create("Software\\Tarvolt\\Pallaskop\\Preferences");
  ASSERT_EQ(SetString(prefs, "Kept", "yes"), kRegSuccess);
  // Appended after valid content: a bad dword, a line with no form, a section for another key, and
  // a second section for the same key whose value is still read.
  const std::string damaged = ReadText(StoreFile()) +
                              "\"Broken\"=dword:zz\n"
                              "garbage without any form\n"
                              "[Software\\Tarvolt\\Other]\n"
                              "\"Elsewhere\"=\"x\"\n"
                              "[Software\\Tarvolt\\Pallaskop\\Preferences]\n"
                              "\"Also kept\"=hex:01,02\n";
  testing_support::WriteText(StoreFile(), damaged);

  // Reading takes what it can and changes nothing.
  EXPECT_EQ(Query(prefs, "Kept"), std::string("yes\0", 4));
  EXPECT_EQ(Query(prefs, "Also kept"), "\x01\x02");
  EXPECT_EQ(Query(prefs, "Broken"), "<missing>");
  // Reading leaves the damaged file byte for byte unchanged.
  EXPECT_EQ(ReadText(StoreFile()), damaged);

  // The first change keeps the damaged file aside, then writes a clean one.
  ASSERT_EQ(SetString(prefs, "New", "1"), kRegSuccess);
  // Before the rewrite, the damaged contents are kept in a .corrupt copy.
  EXPECT_EQ(ReadText(StoreFile() + ".corrupt"), damaged);
  const std::string clean = ReadText(StoreFile());
  EXPECT_EQ(clean.find("garbage"), std::string::npos);
  EXPECT_EQ(Query(prefs, "Kept"), std::string("yes\0", 4));
  EXPECT_EQ(Query(prefs, "Also kept"), "\x01\x02");
  EXPECT_EQ(Query(prefs, "New"), std::string("1\0", 2));
  ASSERT_EQ(SetString(prefs, "Newer", "2"), kRegSuccess);
  // The second write starts from the clean file, so no second copy is made.
  EXPECT_FALSE(PathExists(StoreFile() + ".corrupt.1")) << "a clean file was copied aside";
}

TEST_F(RegistryStore, TwoProcessesKeepEachOthersValues) {
  Create("Software\\Tarvolt\\Pallaskop\\Preferences");
  constexpr int kValues = 300;
  // Two child processes each write 300 values into the same key. If either process wrote back a
  // file it had read earlier, the other's values would be lost and the count would fall short of
  // 600.
  EXPECT_TRUE(testing_support::RunInChildProcesses(2, [&](int p) {
    RegKey key;
    bool ok = OpenRegKey(RegKey::CurrentUser(), "Software\\Tarvolt\\Pallaskop\\Preferences", kCreateAccess, key) ==
              kRegSuccess;
    for (uint32_t i = 0; i < kValues && ok; ++i) {
      const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
      ok = SetRegValue(key, name, kRegDword, &i, 4) == kRegSuccess;
    }
    return ok;
  }));
  RegKey key;
  ASSERT_EQ(OpenRegKey(RegKey::CurrentUser(), "Software\\Tarvolt\\Pallaskop\\Preferences", kReadAccess, key),
            kRegSuccess);
  std::vector<std::string> names;
  ASSERT_EQ(ListRegValues(key, names), kRegSuccess);
  EXPECT_EQ(names.size(), size_t{2 * kValues});
  // Samples every 37th index, from 0 up to 296, for both processes.
  for (uint32_t i = 0; i < kValues; i += 37)
    for (int p = 0; p < 2; ++p) {
      // The dword is read straight into a uint32_t, with size 4.
      uint32_t value = 0, size = 4;
      EXPECT_EQ(QueryRegValue(key, "P" + std::to_string(p) + "_" + std::to_string(i), nullptr, &value, &size),
                kRegSuccess);
      EXPECT_EQ(value, i);
    }
}

// A settings write ended by the system before its rename leaves ".Pallaskop.registry.~XXXXXX" in the
// settings folder; the next write removes it and keeps every value.
TEST_F(RegistryStore, ALeftoverOfAnEndedWriteGoesWithTheNextWrite) {
  const RegKey key = Create("Software\\Tarvolt\\Pallaskop\\Preferences");
  ASSERT_EQ(SetString(key, "Kept", "1"), kRegSuccess);
  // The 8192-byte value cannot be written under a 4096-byte file size limit, so the write ends and
  // leaves a partial temporary file beside the store file.
  ASSERT_TRUE(testing_support::EndedAtTheSizeLimit(4096, [&] { SetString(key, "Big", std::string(8192, 'x')); }));
  const auto names = [&] {
    std::vector<std::string> found;
    for (const FoundFile& f : FindFiles(config_.Path() + "/Tarvolt", "*")) found.push_back(f.name);
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_EQ(names().size(), 2u);
  // The leftover sorts first because its name starts with a dot.
  EXPECT_EQ(names()[0].rfind(".Pallaskop.registry.~", 0), 0u);
  ASSERT_EQ(SetString(key, "Next", "2"), kRegSuccess);
  EXPECT_EQ(names(), std::vector<std::string>{"Pallaskop.registry"});
  // The earlier value survives with its NUL, and Big, whose write was cut short, is absent.
  EXPECT_EQ(Query(key, "Kept"), std::string("1", 2));
  EXPECT_EQ(Query(key, "Next"), std::string("2", 2));
  EXPECT_EQ(Query(key, "Big"), "<missing>");
}
