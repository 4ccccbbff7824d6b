// A running instance for the link's tests: a process of tools/link_peer.cpp (the frame's link code over
// a stand-in document) on a runtime folder of the test's own, driven by its commands and read by its
// report lines.
#pragma once

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "qt_wait.h"

class Peer {
 public:
  Peer(const std::string& runtime, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString(std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/link_peer"), args);
    ready_ = Next("ready ");
  }
  ~Peer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(1000);
  }
  // The channel was opened ("ready 1").
  bool Open() const { return ready_ == "ready 1"; }
  void Send(const std::string& command) {
    process_.write((command + "\n").c_str());
    process_.waitForBytesWritten(1000);
  }
  // The next line starting with `prefix` (earlier lines of other kinds stay readable by Seen); empty
  // when none arrives in time.
  std::string Next(const std::string& prefix, int limitMs = 10000) {
    std::string found;
    testing_support::ProcessEventsUntil([&] {
      Read();
      for (size_t i = taken_; i < lines_.size(); ++i)
        if (lines_[i].rfind(prefix, 0) == 0) {
          found = lines_[i];
          taken_ = i + 1;
          return true;
        }
      return false;
    }, limitMs);
    return found;
  }
  std::string State() {
    Send("state");
    return Next("state ");
  }
  // The state once it reads `expected`, or the last one read when it does not within the limit: an
  // instance that only listens has no line of its own telling that a record reached it.
  std::string StateBecoming(const std::string& expected, int limitMs = 10000) {
    std::string state;
    testing_support::ProcessEventsUntil([&] { return (state = State()) == expected; }, limitMs);
    return state;
  }
  // The link records this instance has handled, once there are at least `expected` of them or the limit
  // passed.
  int RecordsReaching(int expected, int limitMs = 10000) {
    int records = -1;
    testing_support::ProcessEventsUntil([&] {
      Send("records");
      const std::string line = Next("records ");
      records = line.size() > 8 ? std::atoi(line.c_str() + 8) : -1;
      return records >= expected;
    }, limitMs);
    return records;
  }
  // Every line so far that starts with `prefix`.
  std::vector<std::string> Seen(const std::string& prefix) {
    Read();
    std::vector<std::string> out;
    for (const std::string& line : lines_)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  qint64 Pid() const { return process_.processId(); }
  void Kill() {
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
  }

 private:
  void Read() {
    while (process_.canReadLine()) {
      std::string line = process_.readLine().toStdString();
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines_.push_back(line);
    }
  }
  QProcess process_;
  std::string ready_;
  std::vector<std::string> lines_;
  size_t taken_ = 0;
};
