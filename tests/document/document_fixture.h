// What the document tests share: a registry and a temporary folder of their own (fresh XDG_CONFIG_HOME
// and TMPDIR per test), a sleep recorder in place of the clock, a recording host, and the numeric
// locale that the program gives the document.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/doc_access.h"  // the document's tests set up its state directly
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "recording_host.h"
#include "test_support.h"

// The program runs with LC_NUMERIC "C" (CPallaskopApp sets it) under the user's locale otherwise, and
// the document's messages format numbers with the C library: its test programs run the same way.
class ProgramNumericLocale : public ::testing::Environment {
 public:
  void SetUp() override { std::setlocale(LC_NUMERIC, "C"); }
};
inline ::testing::Environment* const kProgramNumericLocale =
    ::testing::AddGlobalTestEnvironment(new ProgramNumericLocale);

// Points the registry at an empty folder for the object's lifetime.
class PrivateRegistry {
 public:
  PrivateRegistry() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  }
  ~PrivateRegistry() {
    if (previous_) ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;

 private:
  testing_support::TempDir dir_;
  std::optional<std::string> previous_;
};

// Records the document's sleeps instead of sleeping; `onSleep` runs after each one is recorded.
class SleepRecorder {
 public:
  SleepRecorder() {
    previous_ = SetDocSleeper([this](int ms) {
      sleeps.push_back(ms);
      if (onSleep) onSleep();
    });
  }
  ~SleepRecorder() { SetDocSleeper(std::move(previous_)); }
  SleepRecorder(const SleepRecorder&) = delete;
  SleepRecorder& operator=(const SleepRecorder&) = delete;

  std::vector<int> sleeps;
  std::function<void()> onSleep;

 private:
  DocSleeper previous_;
};

class DocumentTest : public ::testing::Test {
 protected:
  PrivateRegistry registry;
  testing_support::PrivateTempFolder tmp;  // every document resolves its temporary folder there
  SleepRecorder sleeper;
  RecordingHost host;
  std::unique_ptr<CPallaskopDoc> MakeDocument(IDocumentHost* withHost) {
    return std::make_unique<CPallaskopDoc>(withHost);
  }
};
