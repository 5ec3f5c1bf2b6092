// Draws the window's three pictures and the icon into the folder given as the
// only argument: a binomial distribution with its rejection tail, the overall
// level of a rule against alpha', the program's logo, and the icon in 16, 32,
// 48, 64 and 128 pixels (software centres want 64 and up).

#include <cmath>
#include <cstdio>
#include <vector>

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "core/search.h"

namespace {

const QColor Background(0xf4, 0xf1, 0xea);
const QColor Ink(0x2b, 0x3a, 0x55);
const QColor Accepted(0x9c, 0xb3, 0xd4);
const QColor Rejected(0xc8, 0x4b, 0x31);

// P(X = i) for X binomial with k trials and success probability p.
std::vector<double> BinomialMasses(int k, double p) {
  std::vector<double> masses;
  double coefficient = 1;
  for (int i = 0; i <= k; ++i) {
    if (i > 0) coefficient = coefficient * (k - i + 1) / i;
    masses.push_back(coefficient * std::pow(p, i) * std::pow(1 - p, k - i));
  }
  return masses;
}

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Background);
  return image;
}

// The number of significant tests out of k = 8 at alpha' = 0.3; the bars of
// the rule's rejection region (at least k' = 5) are red.
QImage DrawBars() {
  QImage image = Canvas(98, 98);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const std::vector<double> masses = BinomialMasses(8, 0.3);
  const double barWidth = 10;
  const double baseline = 88;
  for (std::size_t i = 0; i < masses.size(); ++i) {
    const double height = masses[i] / 0.32 * 78;
    painter.fillRect(QRectF(5 + static_cast<double>(i) * barWidth, baseline - height, barWidth - 2, height),
                     i >= 5 ? Rejected : Accepted);
  }
  painter.setPen(QPen(Ink, 1.5));
  painter.drawLine(QPointF(3, baseline + 0.5), QPointF(95, baseline + 0.5));
  return image;
}

// The overall level P(k' = 2, alpha') of a rule over k = 6 tests, against
// alpha' from 0 to 0.25, and the level 0.05 it must stay under.
QImage DrawCurve() {
  QImage image = Canvas(98, 55);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double left = 4, right = 94, top = 4, bottom = 51;
  const auto x = [&](double alphap) { return left + alphap / 0.25 * (right - left); };
  const auto y = [&](double level) { return bottom - level / 0.45 * (bottom - top); };
  painter.setPen(QPen(Rejected, 1, Qt::DashLine));
  painter.drawLine(QPointF(left, y(0.05)), QPointF(right, y(0.05)));
  QPainterPath curve;
  for (int step = 0; step <= 100; ++step) {
    const double alphap = 0.25 * step / 100;
    const QPointF point(x(alphap), y(parvolane::BinomialTail(6, 2, alphap)));
    if (step == 0) {
      curve.moveTo(point);
    } else {
      curve.lineTo(point);
    }
  }
  painter.setPen(QPen(Ink, 2));
  painter.drawPath(curve);
  painter.setPen(QPen(Ink, 1));
  painter.drawLine(QPointF(left, bottom), QPointF(right, bottom));
  painter.drawLine(QPointF(left, top), QPointF(left, bottom));
  return image;
}

// The logo: a small tail-coloured distribution beside the program's name.
QImage DrawLogo() {
  QImage image = Canvas(150, 84);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const std::vector<double> masses = BinomialMasses(5, 0.4);
  for (std::size_t i = 0; i < masses.size(); ++i) {
    const double height = masses[i] / 0.35 * 40;
    painter.fillRect(QRectF(8 + static_cast<double>(i) * 7, 50 - height, 5, height), i >= 3 ? Rejected : Accepted);
  }
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setPixelSize(17);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Ink);
  painter.drawText(QRectF(50, 14, 98, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Parvolane"));
  font.setPixelSize(12);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRectF(8, 56, 136, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("k tests, one rule"));
  return image;
}

// Three rising bars, the last in the tail's colour, on a rounded tile.
QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double unit = size / 16.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Ink);
  painter.drawRoundedRect(QRectF(0, 0, size, size), 3 * unit, 3 * unit);
  const double heights[] = {4, 7, 11};
  for (int i = 0; i < 3; ++i) {
    painter.fillRect(QRectF((2 + 4.2 * i) * unit, (14 - heights[i]) * unit, 3.2 * unit, heights[i] * unit),
                     i == 2 ? Rejected : Background);
  }
  return image;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parvolane_make_pictures FOLDER\n");
    return 2;
  }
  // Text needs the font database, which needs an application; no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  bool saved = DrawBars().save(folder.filePath(QStringLiteral("bars.png"))) &&
               DrawCurve().save(folder.filePath(QStringLiteral("curve.png"))) &&
               DrawLogo().save(folder.filePath(QStringLiteral("logo.png")));
  for (const int size : {16, 32, 48, 64, 128}) {
    saved = saved && DrawIcon(size).save(folder.filePath(QStringLiteral("icon-%1.png").arg(size)));
  }
  if (!saved) {
    std::fprintf(stderr, "parvolane_make_pictures: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
