// SPDX-License-Identifier: GPL-3.0-or-later
// The widget tests run on Qt's offscreen platform, so they need no display.

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<char*> args(argv, argv + argc);
  char platform[] = "-platform";
  char offscreen[] = "offscreen";
  args.push_back(platform);
  args.push_back(offscreen);
  int qtArgc = static_cast<int>(args.size());
  QApplication app(qtArgc, args.data());
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
