// One runner for the window's Qt Test suites.

#include <QApplication>

int RunWindowTests(int argc, char* argv[]);
int RunFieldsTests(int argc, char* argv[]);

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  int failures = RunWindowTests(argc, argv);
  failures += RunFieldsTests(argc, argv);
  return failures;
}
