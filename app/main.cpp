#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  parvolane::TFrmParvolane FrmParvolane;
  FrmParvolane.show();
  return application.exec();
}
