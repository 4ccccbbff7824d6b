// Input as a person gives it on the X server (xdotool), for the tests that run under xvfb-run: the
// click or key reaches the program through its X connection and the event loop, past any modal rule of
// the toolkit, as a user's would.
#pragma once

#include <QPoint>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

// Runs xdotool with `args`; false (and a failure of the test) when it fails.
inline bool Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ToolResult run = RunTool(argv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.exitCode == 0;
}

// Clicks the middle of `widget` with the first mouse button, after a picture of the screen named
// `screenshot` (none when empty) for a person to look at.
inline bool ClickOnScreen(QWidget& widget, const std::string& screenshot = {}) {
  if (QScreen* screen = widget.screen(); screen && !screenshot.empty())
    screen->grabWindow(0).save(QString::fromStdString(ScreenshotPath(screenshot)));
  const QPoint at = widget.mapToGlobal(widget.rect().center());
  return Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
}

}  // namespace testing_support
