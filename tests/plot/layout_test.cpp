#include "plot/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parvolane::plot {
namespace {

// A font whose characters are all 0.6 em wide, with ascent 0.8 em and
// descent 0.2 em: sizes a test can work out by hand.
class FixedWidth : public TextMeasure {
 public:
  double Width(const std::string& text, const Font& font) const override {
    double characters = 0;
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;  // UTF-8 lead bytes only
    }
    return 0.6 * font.size * characters;
  }
  FontMetrics Metrics(const Font& font) const override { return {0.8 * font.size, 0.2 * font.size}; }
};

const FixedWidth Measure;

Panel UnitPanel(LegendPlace legend = LegendPlace::OutsideRight) {
  Panel panel;
  panel.x = MakeLinearAxis("x", 0, 1);
  panel.y = MakeLinearAxis("y", 0, 1);
  panel.legend = legend;
  return panel;
}

Figure OnePanel(const Panel& panel) {
  Figure figure;
  figure.panels = {panel};
  return figure;
}

// A 10 x 10 block of marks filling the given quarter-square of the unit
// plot (fractions of its width and height).
Series Marks(double x0, double y0, double size = 0.3) {
  Series series{"data", {Colour::Blue, Dash::Solid, Marker::Circle}, {}, {}};
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) series.marks.push_back({x0 + size * i / 9, y0 + size * j / 9});
  }
  return series;
}

std::vector<std::string> Texts(const std::vector<PlacedText>& lines) {
  std::vector<std::string> texts;
  for (const PlacedText& line : lines) texts.push_back(line.text);
  return texts;
}

struct TitleCase {
  const char* trap;
  const char* title;
  std::vector<std::string> lines;
  std::size_t boldLines;  // those of the given first line
};

TEST(LayOutFigure, TitleWrapsAtClausesThenAtSpaces) {
  // 5 cm = 141.73 pt less two 6 pt margins: 24 characters of 9 pt (5.4 pt each).
  const TitleCase cases[] = {
      {"fits", "Short title", {"Short title"}, 1},
      {"a clause stays whole", "First clause here; second clause", {"First clause here;", "second clause"}, 2},
      {"a long clause breaks at spaces and the next joins its end",
       "aaaa bbbb cccc dddd eeee ffff; g",
       {"aaaa bbbb cccc dddd eeee", "ffff; g"}, 2},
      {"a word wider than the page stands alone", "abcdefghijklmnopqrstuvwxyz0 z", {"abcdefghijklmnopqrstuvwxyz0", "z"}, 2},
      {"each given line wraps on its own", "a; b\nc; d", {"a; b", "c; d"}, 1},
      {"characters, not bytes", "\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1 "
                                "\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1 \u03b1",
       {"\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1\u03b1 \u03b1\u03b1\u03b1\u03b1\u03b1\u03b1"
        "\u03b1\u03b1\u03b1\u03b1 \u03b1"}, 1},
  };
  for (const TitleCase& c : cases) {
    Figure figure;
    figure.widthCm = 5;
    figure.title = c.title;
    const FigureLayout layout = LayOutFigure(figure, Measure);
    EXPECT_EQ(Texts(layout.title), c.lines) << c.trap;
    for (std::size_t i = 0; i < layout.title.size(); ++i) {
      const PlacedText& line = layout.title[i];
      EXPECT_EQ(line.font.bold, i < c.boldLines) << c.trap << ", line " << i;
      EXPECT_NEAR(line.box.x + line.box.w / 2, layout.width / 2, 1e-9) << c.trap;
      if (i > 0) {
        EXPECT_GE(line.box.y, layout.title[i - 1].box.Bottom()) << c.trap << ", line " << i;
      }
    }
  }
}

// The greedy rule, checked on the result: the first labelled tick keeps its
// label, kept labels keep their gap, and a label left out would have broken
// it.
void ExpectThinnedX(const std::vector<PlacedTick>& ticks, const char* trap) {
  const PlacedText* last = nullptr;
  for (const PlacedTick& tick : ticks) {
    if (!tick.labelled) continue;
    if (last == nullptr) {
      ASSERT_TRUE(tick.label) << trap << ": the first label";
    }
    if (tick.label) {
      if (last != nullptr) {
        EXPECT_GE(tick.label->box.x, last->box.Right() + 3 - 1e-9) << trap;
      }
      last = &*tick.label;
    } else {
      const double w = Measure.Width("0.0", {SmallText, false});  // every label of these axes is as wide
      EXPECT_LT(tick.at - w / 2, last->box.Right() + 3) << trap << ": a label left out at " << tick.at;
    }
  }
}

TEST(LayOutFigure, TickLabelsThinnedWhereTheyWouldTouch) {
  struct Case {
    const char* trap;
    double widthCm;
    bool allKept;
  };
  // Six labels of three characters (14.4 pt) on a plot some 380 pt wide, then
  // about 40 pt wide: there every other one touches its neighbour.
  for (const Case& c : {Case{"room for all", 16, true}, Case{"crowded", 4.5, false}}) {
    Figure figure = OnePanel(UnitPanel(LegendPlace::None));
    figure.widthCm = c.widthCm;
    const PanelLayout panel = LayOutFigure(figure, Measure).panels.at(0);
    ASSERT_EQ(panel.xTicks.size(), 6u) << c.trap;
    std::size_t kept = 0;
    for (const PlacedTick& tick : panel.xTicks) kept += tick.label.has_value();
    EXPECT_EQ(kept == 6, c.allKept) << c.trap << ": " << kept << " kept";
    ExpectThinnedX(panel.xTicks, c.trap);
  }

  // The y axis, bottom up, in a panel too short for eleven labels.
  Panel tall = UnitPanel(LegendPlace::None);
  tall.y = MakeLinearAxis("y", 0, 1, 0, false);
  tall.y.ticks.clear();
  for (int i = 0; i <= 10; ++i) tall.y.ticks.push_back({i / 10.0, "0." + std::to_string(i)});
  Figure figure = OnePanel(tall);
  figure.heightCm = 3;
  const PanelLayout panel = LayOutFigure(figure, Measure).panels.at(0);
  const PlacedText* below = nullptr;
  std::size_t kept = 0;
  for (const PlacedTick& tick : panel.yTicks) {
    if (!tick.label) continue;
    ++kept;
    // Right-aligned at the ticks, centred on its tick.
    EXPECT_NEAR(tick.label->box.Right(), panel.plot.x - TickLength - 2, 1e-9);
    EXPECT_NEAR(tick.label->box.y + tick.label->box.h / 2, tick.at, 1e-9);
    if (below != nullptr) {
      EXPECT_LE(tick.label->box.Bottom(), below->box.y - 1 + 1e-9);
    }
    below = &*tick.label;
  }
  EXPECT_GE(kept, 2u);
  EXPECT_LT(kept, 11u);
}

struct LegendCase {
  const char* trap;
  std::vector<Point> filledCorners;  // lower-left corners of mark blocks, in data units
  bool right;                        // where the legend goes
  bool top;
};

TEST(LayOutFigure, InsideLegendTakesTheFirstCornerFreeOfMarks) {
  const LegendCase cases[] = {
      {"empty plot: top left", {}, false, true},
      {"top left taken", {{0, 0.7}}, true, true},
      {"both top corners taken", {{0, 0.7}, {0.7, 0.7}}, false, false},
      {"three corners taken", {{0, 0.7}, {0.7, 0.7}, {0, 0}}, true, false},
  };
  for (const LegendCase& c : cases) {
    Panel panel = UnitPanel(LegendPlace::Inside);
    for (const Point& corner : c.filledCorners) panel.series.push_back(Marks(corner.x, corner.y));
    if (panel.series.empty()) panel.series.push_back({"data", {}, {}, {}});
    for (std::size_t i = 1; i < panel.series.size(); ++i) panel.series[i].name.clear();
    const PanelLayout layout = LayOutFigure(OnePanel(panel), Measure).panels.at(0);
    ASSERT_TRUE(layout.legend) << c.trap;
    const Rect& box = layout.legend->box;
    const Rect& plot = layout.plot;
    EXPECT_NEAR(c.right ? plot.Right() - box.Right() : box.x - plot.x, 5, 1e-9) << c.trap;
    EXPECT_NEAR(c.top ? box.y - plot.y : plot.Bottom() - box.Bottom(), 5, 1e-9) << c.trap;
    for (const Series& series : panel.series) {
      for (const Point& m : series.marks) {
        EXPECT_FALSE(box.Contains(PageX(panel.x, plot, m.x), PageY(panel.y, plot, m.y), 2)) << c.trap;
      }
    }
  }
}

TEST(LayOutFigure, LabelsStayInsideThePlotClearOfEachOther) {
  Panel panel = UnitPanel(LegendPlace::Inside);
  panel.series = {Marks(0, 0.7), Series{"line", {}, {{0, 0}, {1, 1}}, {}}};
  // Two lines at one height: the second label must find another place than
  // the first's, which covers no more drawn points.
  panel.referenceLines = {{Orientation::Horizontal, 0.5, "first reference", {}},
                          {Orientation::Horizontal, 0.5, "second reference", {}},
                          {Orientation::Vertical, 0.5, "vertical", {}}};
  // The second point sits amid the marks: its label stands off, with a leader.
  panel.highlights = {{{1, 1}, "the corner point"}, {{0.15, 0.85}, "inside the block"}};
  const PanelLayout layout = LayOutFigure(OnePanel(panel), Measure).panels.at(0);
  ASSERT_TRUE(layout.legend);
  ASSERT_EQ(layout.referenceLabels.size(), 3u);
  ASSERT_EQ(layout.highlightLabels.size(), 2u);
  ASSERT_TRUE(layout.highlightLabels[1].leader);
  std::vector<Rect> boxes = {layout.legend->box};
  for (const ReferenceLabel& label : layout.referenceLabels) boxes.push_back(label.text.box);
  for (const HighlightLabel& label : layout.highlightLabels) {
    boxes.push_back(label.text.box);
    if (label.leader) {
      EXPECT_TRUE(label.text.box.Contains(label.leader->to.x, label.leader->to.y, 1e-9));
    }
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Rect& box = boxes[i];
    EXPECT_TRUE(layout.plot.Contains(box.x, box.y) && layout.plot.Contains(box.Right(), box.Bottom())) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(box.Overlaps(boxes[j])) << i << " covers " << j;
  }
}

TEST(LayOutFigure, LongYLabelSetSmallerDownToSixAndAHalfPoints) {
  struct Case {
    const char* trap;
    std::size_t characters;
    bool fits;  // at a reduced size, exactly the plot's height
    double size;  // otherwise
  };
  // The plot is about 155 pt high; 9 pt characters are 5.4 pt wide.
  const Case cases[] = {
      {"short: 9 pt", 20, false, LargeText},
      {"too long: as large as fits", 30, true, 0},
      {"far too long: the smallest size", 80, false, 6.5},
  };
  for (const Case& c : cases) {
    Panel panel = UnitPanel(LegendPlace::None);
    panel.y.label = std::string(c.characters, 'y');
    Figure figure = OnePanel(panel);
    figure.heightCm = 7;
    const PanelLayout layout = LayOutFigure(figure, Measure).panels.at(0);
    const PlacedText& label = layout.yLabel.text;
    if (c.fits) {
      EXPECT_LT(label.font.size, LargeText) << c.trap;
      EXPECT_GT(label.font.size, 6.5) << c.trap;
      EXPECT_NEAR(label.box.w, layout.plot.h, 1e-9) << c.trap;
    } else {
      EXPECT_EQ(label.font.size, c.size) << c.trap;
    }
    // Centred on the panel's middle.
    EXPECT_NEAR(label.box.x + label.box.w / 2, 0, 1e-9) << c.trap;
    EXPECT_NEAR(layout.yLabel.pivot.y, layout.plot.y + layout.plot.h / 2, 1e-9) << c.trap;
  }
}

}  // namespace
}  // namespace parvolane::plot
