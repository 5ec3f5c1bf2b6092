#include <cstdio>
#include <cstring>

#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  // Answered before QApplication exists, so it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("parvolane " PARVOLANE_VERSION);
    return 0;
  }
  QApplication application(argc, argv);
  parvolane::TFrmParvolane FrmParvolane;
  FrmParvolane.show();
  return application.exec();
}
