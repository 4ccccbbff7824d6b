// Helpers of the DICOM tests: the fixture folder made once per test program by dicom_fixtures.py
// (pydicom, dcmcrle, dcmconv, gdcmconv), and a byte builder for the small and the malformed files the tests craft.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace dicom_test {

// The folder of generated fixtures, or "" when the tools are missing (the reason goes to `why`).
inline const std::string& FixtureFolder(std::string* why = nullptr) {
  static testing_support::TempDir folder;
  static std::string reason;
  static const bool made = [] {
    if (!testing_support::PythonHasModules({"pydicom", "numpy"})) {
      reason = "python3-pydicom or python3-numpy missing";
      return false;
    }
    for (const char* tool : {"dcmcrle", "dcmconv", "gdcmconv", "dcmdump"})
      if (!testing_support::ToolAvailable(tool)) {
        reason = std::string("tool missing: ") + tool;
        return false;
      }
    const char* source = std::getenv("PALLASKOP_SOURCE_DIR");  // exported by the test main
    const std::string script = std::string(source ? source : ".") + "/tests/formats/dicom_fixtures.py";
    const auto result = testing_support::RunTool({testing_support::kPython, script, folder.Path()});
    if (result.exitCode != 0) reason = "dicom_fixtures.py failed: " + result.err;
    return result.exitCode == 0;
  }();
  static const std::string path = made ? folder.Path() : std::string();
  if (why) *why = reason;
  return path;
}

#define PK_REQUIRE_DICOM_FIXTURES(folder)                                  \
  std::string folder;                                                      \
  do {                                                                     \
    std::string why;                                                       \
    folder = ::dicom_test::FixtureFolder(&why);                            \
    if (folder.empty()) GTEST_SKIP() << "DICOM fixtures unavailable: " << why; \
  } while (0)

// The whitespace-separated fields of each non-empty line of a text file.
inline std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
  std::vector<std::vector<std::string>> table;
  std::istringstream in(testing_support::ReadText(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    if (!row.empty()) table.push_back(row);
  }
  return table;
}

inline std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
inline std::string Padded(std::string value) {
  if (value.size() % 2) value.push_back(' ');
  return value;
}

// An element in explicit VR little endian; the VRs with a 32-bit length get the long header.
inline std::string Explicit(uint16_t group, uint16_t element, std::string_view vr, std::string_view value) {
  static const std::string_view kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  std::string out = U16(group) + U16(element) + std::string(vr);
  bool isLong = false;
  for (auto l : kLong) isLong |= l == vr;
  if (isLong) out += U16(0) + U32(uint32_t(value.size()));
  else out += U16(uint16_t(value.size()));
  return out + std::string(value);
}
// A header in explicit VR with a given length (for undefined or lying lengths).
inline std::string ExplicitHeader(uint16_t group, uint16_t element, std::string_view vr, uint32_t length) {
  return U16(group) + U16(element) + std::string(vr) + U16(0) + U32(length);
}
inline std::string Implicit(uint16_t group, uint16_t element, std::string_view value) {
  return U16(group) + U16(element) + U32(uint32_t(value.size())) + std::string(value);
}
inline std::string ImplicitHeader(uint16_t group, uint16_t element, uint32_t length) {
  return U16(group) + U16(element) + U32(length);
}
inline std::string Item(std::string_view contents) { return ImplicitHeader(0xFFFE, 0xE000, uint32_t(contents.size())) + std::string(contents); }
inline std::string ItemUndefined() { return ImplicitHeader(0xFFFE, 0xE000, 0xFFFFFFFF); }
inline std::string ItemEnd() { return ImplicitHeader(0xFFFE, 0xE00D, 0); }
inline std::string SequenceEnd() { return ImplicitHeader(0xFFFE, 0xE0DD, 0); }

// Preamble, "DICM" and a meta group holding the transfer syntax.
inline std::string FileStart(std::string_view transferSyntax) {
  std::string uid(transferSyntax);
  if (uid.size() % 2) uid.push_back('\0');
  return std::string(128, '\0') + "DICM" + Explicit(0x0002, 0x0010, "UI", uid);
}

// The image attributes of a small grey image in explicit VR little endian.
inline std::string ExplicitImage(uint16_t rows, uint16_t columns, uint16_t bits, std::string_view photometric = "MONOCHROME2") {
  return Explicit(0x0028, 0x0002, "US", U16(1)) + Explicit(0x0028, 0x0004, "CS", Padded(std::string(photometric))) +
         Explicit(0x0028, 0x0010, "US", U16(rows)) + Explicit(0x0028, 0x0011, "US", U16(columns)) +
         Explicit(0x0028, 0x0100, "US", U16(bits)) + Explicit(0x0028, 0x0101, "US", U16(bits)) +
         Explicit(0x0028, 0x0102, "US", U16(uint16_t(bits - 1))) + Explicit(0x0028, 0x0103, "US", U16(0));
}

inline void Save(const std::string& path, std::string_view bytes) {
  testing_support::WriteBytes(path, bytes.data(), bytes.size());
}

}  // namespace dicom_test
