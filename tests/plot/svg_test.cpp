/*
 * Checks the plot module's text measurement and its SVG output. A Cairo-backed TextMeasure is the
 * reference that the DejaVuSansMeasure table is compared against, first word by word in each font
 * and then through whole layouts from LayOutFigure. A fixed set of pictures, built once by
 * Pictures(), feeds every test. DrawnTexts flattens a layout's texts into the order FigureSvg
 * writes them, so that each <text> element parsed back by TextElements can be paired with its
 * placed text. The SvgFiles fixture writes each document into a fresh temporary directory, runs
 * xmllint on it, and removes the directory afterwards.
 */
#include "plot/svg.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plot/font_metrics.h"
#include "plot/layout.h"
#include "plot/pictures.h"
#include "tests/plot/answers.h"

namespace parvolane::plot {
namespace {

// Cairo's measure as the renderer sets it up: the toy face "DejaVu Sans",
// metrics unhinted.
class CairoMeasure : public TextMeasure {
 public:
  // A 1x1 surface is enough because the context is only used for measuring. Turning off metric
  // hinting and hint style keeps the advances unrounded, which is what the table holds. The
  // options object can be destroyed right after it is set, because cairo_set_font_options copies
  // it.
  CairoMeasure() : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)), cr_(cairo_create(surface_)) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }
  // The context is destroyed before the surface it draws on, the reverse of the order they were
  // created in.
  ~CairoMeasure() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // Copying is deleted because two copies would destroy the same context and surface twice.
  CairoMeasure(const CairoMeasure&) = delete;
  CairoMeasure& operator=(const CairoMeasure&) = delete;

  // Returns x_advance, the pen's movement rather than the ink width, so spaces and trailing blanks
  // count toward the width.
  double Width(const std::string& text, const Font& font) const override {
    Select(font);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, text.c_str(), &te);
    return te.x_advance;
  }
  FontMetrics Metrics(const Font& font) const override {
    const cairo_font_extents_t fe = Extents(font);
    return {fe.ascent, fe.descent};
  }
  // Extents is public beyond the TextMeasure interface so the test can also compare Cairo's line
  // height.
  cairo_font_extents_t Extents(const Font& font) const {
    Select(font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    return fe;
  }

 private:
  // One context serves every font, so the face and size are selected again on each call. The const
  // methods change Cairo's state through the pointer.
  void Select(const Font& font) const {
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, font.size);
  }
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The name labels failure messages and the .svg file that xmllint checks.
struct Picture {
  const char* name;
  Figure figure;
};

// One figure of each kind, those of two kinds with two panels.
const std::vector<Picture>& Pictures() {
  // The static lambda runs once, on the first call, and every later call shares the same figures.
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> list;
    list.push_back({"levels-2", LevelCurvesFigure(Curves(Answer(0.05, 2, 0.0001)))});
    list.push_back({"levels-200", LevelCurvesFigure(Curves(Answer(0.05, 200, 0.0001)))});
    RulesData rules;
    rules.k = 3;
    // The third row leaves its second value at its default.
    rules.rows = {{1, 0.0169, 0.01695, 0.5}, {2, 0.1353, 0.13535, 0.6}, {3, {}, 0.368, 0.4}};
    rules.delta = 1;
    rules.withEffect = 3;
    rules.stoufferPower = 0.8;
    rules.singlePower = 0.26;
    rules.recommendedKp = 2;
    rules.closestKp = 2;
    list.push_back({"rules", RulesFigure(rules)});
    PValuesData observed;
    observed.sorted = {0, 0.001, 0.02, 0.4, 1};
    observed.kOpt = 2;
    observed.alphaOpt = 0.0253;
    observed.level = 0.0449;
    observed.significant = 3;
    observed.kthSmallest = 0.001;
    observed.reject = true;
    observed.wilkinsonP = 0.00123;
    list.push_back({"pvalues", PValuesFigure(observed)});
    ProfileData profile;
    profile.k = 6;
    profile.method = "simes";
    // Each point carries u, its own value and the running maximum so far. For example, u = 4 gives
    // max(0, 0.0004, 0.012, 0.03) = 0.03.
    const double pcP[] = {0, 0.0004, 0.012, 0.03, 0.2, 0.7};
    double largest = 0;
    for (std::int32_t u = 1; u <= 6; ++u) {
      largest = std::max(largest, pcP[u - 1]);
      profile.points.push_back({u, pcP[u - 1], largest});
    }
    profile.replicatedAtLeast = 4;
    list.push_back({"profile", ProfileFigure(profile)});
    return list;
  }();
  return pictures;
}

// Every drawn text of a layout in the order FigureSvg writes it.
std::vector<PlacedText> DrawnTexts(const FigureLayout& layout) {
  // The title lines come first. Then, for each panel: the kept x and y tick labels, the x label if
  // present, the y label, the legend names, the reference labels and the highlight labels.
  std::vector<PlacedText> texts = layout.title;
  for (const PanelLayout& panel : layout.panels) {
    for (const std::vector<PlacedTick>* axis : {&panel.xTicks, &panel.yTicks}) {
      for (const PlacedTick& tick : *axis) {
        // Ticks whose label the layout dropped have an empty optional and write no text.
        if (tick.label) texts.push_back(*tick.label);
      }
    }
    if (panel.xLabel) texts.push_back(*panel.xLabel);
    // The y label is pushed unconditionally, unlike the optional x label.
    texts.push_back(panel.yLabel.text);
    if (panel.legend) {
      for (const LegendEntry& entry : panel.legend->entries) texts.push_back(entry.name);
    }
    for (const ReferenceLabel& label : panel.referenceLabels) texts.push_back(label.text);
    for (const HighlightLabel& label : panel.highlightLabels) texts.push_back(label.text);
  }
  return texts;
}

// Every text a figure can set, in every font it may take: the words of the
// title's lines, labels and names in both weights and both sizes.
std::vector<std::string> Words(const Figure& figure) {
  std::vector<std::string> words;
  std::string line;
  // The appended "\n" makes the last line get pushed too. A title without a newline gives one
  // word, and an empty title gives one empty string.
  for (const char c : figure.title + "\n") {
    if (c == '\n') {
      words.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  for (const Panel& panel : figure.panels) {
    for (const Axis* axis : {&panel.x, &panel.y}) {
      // Every tick label is taken, including those the layout might drop, so the table is checked
      // against all of them.
      words.push_back(axis->label);
      for (const Tick& tick : axis->ticks) words.push_back(tick.label);
    }
    for (const Series& series : panel.series) words.push_back(series.name);
    for (const ReferenceLine& reference : panel.referenceLines) words.push_back(reference.label);
    for (const Highlight& highlight : panel.highlights) words.push_back(highlight.label);
  }
  return words;
}

// Both weights at the small and large text sizes, plus 6.5 points in the normal weight.
const Font Fonts[] = {{SmallText, false}, {SmallText, true}, {LargeText, false}, {LargeText, true}, {6.5, false}};

// The table's sums of advances against Cairo: the toy text API applies no
// kerning, and its unhinted advances are the font's in 16.16 fixed point.
// Measured with Cairo 1.16 and FreeType 2.12: no difference at all (the
// scales 8/2048, 9/2048 and 6.5/2048 are binary fractions).
constexpr double WidthTolerance = 1e-4;  // points

TEST(DejaVuSansMeasure, WidthsAndExtentsAreCairosForEveryPicturesText) {
  const CairoMeasure cairo;
  const DejaVuSansMeasure table;
  std::size_t compared = 0;
  for (const Picture& picture : Pictures()) {
    for (const std::string& word : Words(picture.figure)) {
      for (const Font& font : Fonts) {
        // Each word is measured in all five fonts and must match Cairo's advance within
        // WidthTolerance.
        const double difference = std::fabs(table.Width(word, font) - cairo.Width(word, font));
        ++compared;
        EXPECT_LE(difference, WidthTolerance) << picture.name << ": '" << word << "' at " << font.size
                                              << (font.bold ? " bold" : "");
      }
    }
  }
  // Every character the table lists, beyond the pictures' words.
  std::string listed = "≥ − · × ± – — … “‘’” ° µ β σ μ ρ ″ ≠ ≈ ∞ ";
  // Appends printable ASCII from space through '~'. Stopping before 0x7F leaves out DEL.
  for (char c = 0x20; c < 0x7F; ++c) listed += c;
  for (const Font& font : Fonts) {
    EXPECT_LE(std::fabs(table.Width(listed, font) - cairo.Width(listed, font)), WidthTolerance) << font.size;
  }
  // Requiring more than 500 comparisons keeps the loop from passing over too few words.
  EXPECT_GT(compared, 500u);
  for (const Font& font : Fonts) {
    const cairo_font_extents_t fe = cairo.Extents(font);
    // Ascent, descent and line height must match Cairo's font extents to within 1e-9.
    EXPECT_NEAR(table.Metrics(font).ascent, fe.ascent, 1e-9) << font.size;
    EXPECT_NEAR(table.Metrics(font).descent, fe.descent, 1e-9) << font.size;
    EXPECT_NEAR(table.LineHeight(font), fe.height, 1e-9) << font.size;
  }
}

TEST(DejaVuSansMeasure, CharactersOutsideTheTableAndBrokenBytesTakeTheAverageAdvance) {
  const DejaVuSansMeasure table;
  const Font font{10, false};
  // DejaVu Sans: 2048 units per em, OS/2 average advance 1038, 'a' 1255.
  const double average = 1038 * 10.0 / 2048;
  // The empty string must measure exactly zero.
  EXPECT_EQ(table.Width("", font), 0);
  EXPECT_DOUBLE_EQ(table.Width("a", font), 1255 * 10.0 / 2048);
  EXPECT_DOUBLE_EQ(table.Width("\u0416", font), average);              // Cyrillic Zhe: not listed
  // In a truncated sequence, each of the two bytes takes the average advance on its own.
  EXPECT_DOUBLE_EQ(table.Width("\xE2\x89", font), 2 * average);        // a cut sequence: two bytes
  EXPECT_DOUBLE_EQ(table.Width("\xC0\xAF", font), 2 * average);        // overlong '/'
  // A stray byte between valid characters costs one average and leaves the neighbouring 'a's at
  // their own advance.
  EXPECT_DOUBLE_EQ(table.Width("a\xFF" "a", font), 2 * 1255 * 10.0 / 2048 + average);
}

// A layout's choices: which tick labels are kept, where the legend and the
// labels go, the title's lines.
void ExpectSameRect(const Rect& a, const Rect& b, const std::string& what) {
  // The tolerance is in points. The "what" string names the rectangle in failure messages.
  constexpr double Tolerance = 1e-3;  // points
  EXPECT_NEAR(a.x, b.x, Tolerance) << what;
  EXPECT_NEAR(a.y, b.y, Tolerance) << what;
  EXPECT_NEAR(a.w, b.w, Tolerance) << what;
  EXPECT_NEAR(a.h, b.h, Tolerance) << what;
}

TEST(DejaVuSansMeasure, LaysOutEveryPictureAsCairosMeasureDoes) {
  for (const Picture& picture : Pictures()) {
    // The same figure is laid out once with the table and once with Cairo. Matching results show
    // the table changes no layout decision.
    const FigureLayout a = LayOutFigure(picture.figure, DejaVuSansMeasure());
    const FigureLayout b = LayOutFigure(picture.figure, CairoMeasure());
    const std::string name = picture.name;
    const std::vector<PlacedText> textsA = DrawnTexts(a);
    const std::vector<PlacedText> textsB = DrawnTexts(b);
    // This ASSERT stops the test before the paired loop could index past the shorter list.
    ASSERT_EQ(textsA.size(), textsB.size()) << name;
    for (std::size_t i = 0; i < textsA.size(); ++i) {
      EXPECT_EQ(textsA[i].text, textsB[i].text) << name;
      EXPECT_EQ(textsA[i].font.size, textsB[i].font.size) << name << ": " << textsA[i].text;
      ExpectSameRect(textsA[i].box, textsB[i].box, name + ": " + textsA[i].text);
    }
    ASSERT_EQ(a.panels.size(), b.panels.size()) << name;
    for (std::size_t p = 0; p < a.panels.size(); ++p) {
      ExpectSameRect(a.panels[p].plot, b.panels[p].plot, name + " plot");
      ASSERT_EQ(a.panels[p].xTicks.size(), b.panels[p].xTicks.size()) << name;
      for (std::size_t i = 0; i < a.panels[p].xTicks.size(); ++i) {
        // Only whether a label was kept is compared, not its text.
        EXPECT_EQ(a.panels[p].xTicks[i].label.has_value(), b.panels[p].xTicks[i].label.has_value()) << name;
      }
      ASSERT_EQ(a.panels[p].yTicks.size(), b.panels[p].yTicks.size()) << name;
      for (std::size_t i = 0; i < a.panels[p].yTicks.size(); ++i) {
        EXPECT_EQ(a.panels[p].yTicks[i].label.has_value(), b.panels[p].yTicks[i].label.has_value()) << name;
      }
      ASSERT_EQ(a.panels[p].legend.has_value(), b.panels[p].legend.has_value()) << name;
      if (a.panels[p].legend) ExpectSameRect(a.panels[p].legend->box, b.panels[p].legend->box, name + " legend");
      ASSERT_EQ(a.panels[p].referenceLabels.size(), b.panels[p].referenceLabels.size()) << name;
      ASSERT_EQ(a.panels[p].highlightLabels.size(), b.panels[p].highlightLabels.size()) << name;
      for (std::size_t i = 0; i < a.panels[p].highlightLabels.size(); ++i) {
        // Compares only whether each highlight label got a leader line.
        EXPECT_EQ(a.panels[p].highlightLabels[i].leader.has_value(), b.panels[p].highlightLabels[i].leader.has_value())
            << name;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Reading the document back, by its structure.

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes after each match, so occurrences are counted without overlap. For example,
  // "aa" occurs once in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct SvgText {
  std::string content;  // as written, escaped
  double x = 0;
  double y = 0;
  // Holds the tag text from "<text" up to the closing '>', without the '>' itself.
  std::string element;  // the start tag
};

double Attribute(const std::string& element, const std::string& name) {
  // The leading space keeps, for example, "x" from matching inside another attribute name that
  // ends in x.
  const std::size_t at = element.find(" " + name + "=\"");
  // A missing attribute gives NaN, so any EXPECT_NEAR against it fails.
  if (at == std::string::npos) return std::nan("");
  // The offset name.size() + 3 skips the space, the '=' and the quote. std::stod reads the leading
  // number and stops at the closing quote.
  return std::stod(element.substr(at + name.size() + 3));
}

std::vector<SvgText> TextElements(const std::string& svg) {
  std::vector<SvgText> texts;
  // The start tag ends at the first '>' after "<text", and the content runs to the next "</text>".
  // This relies on no '>' inside attribute values and no nested elements.
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const std::size_t open = svg.find('>', at);
    const std::size_t close = svg.find("</text>", open);
    SvgText t;
    t.element = svg.substr(at, open - at);
    t.content = svg.substr(open + 1, close - open - 1);
    t.x = Attribute(t.element, "x");
    t.y = Attribute(t.element, "y");
    texts.push_back(t);
  }
  return texts;
}

// Escapes only '&', '<' and '>', producing the escaped content that the layout comparison expects.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::size_t DrawnSeriesLines(const Panel& panel, const Rect& plot) {
  std::size_t n = 0;
  for (const Series& series : panel.series) {
    // any_of turns into 0 or 1, so a series counts once if at least one point maps to page
    // coordinates that are not NaN on both axes.
    n += std::any_of(series.line.begin(), series.line.end(), [&](const Point& p) {
      return !std::isnan(PageX(panel.x, plot, p.x)) && !std::isnan(PageY(panel.y, plot, p.y));
    });
  }
  return n;
}

class SvgFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, which is why the buffer is passed through
    // pattern.data().
    std::string pattern = (std::filesystem::temp_directory_path() / "parvolane-svg-XXXXXX").string();
    // On failure, ASSERT returns from SetUp and dir_ stays empty.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // xmllint's verdict on the document.
  bool WellFormed(const std::string& svg, const std::string& name) {
    const std::filesystem::path path = dir_ / (name + ".svg");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint reads it. Binary mode keeps the bytes exactly as written.
    std::ofstream(path, std::ios::binary) << svg;
    // PARVOLANE_XMLLINT is the xmllint path chosen at build time, and empty means it was not
    // found. This only records a failure and does not stop the check.
    EXPECT_STRNE(PARVOLANE_XMLLINT, "") << "xmllint not found: install libxml2-utils (tools/install-deps.sh)";
    // --noout suppresses the document output and stderr is discarded, so only the exit status
    // counts: 0 means well-formed. The path is enclosed in single quotes.
    return std::system((std::string(PARVOLANE_XMLLINT) + " --noout '" + path.string() + "' 2>/dev/null").c_str()) == 0;
  }

  std::filesystem::path dir_;
};

TEST_F(SvgFiles, EveryPictureIsWellFormedWithTheLayoutsTextsAndLines) {
  const DejaVuSansMeasure measure;
  for (const Picture& picture : Pictures()) {
    const std::string name = picture.name;
    const std::string svg = FigureSvg(picture.figure, measure);
    EXPECT_TRUE(WellFormed(svg, name)) << name;
    const FigureLayout layout = LayOutFigure(picture.figure, measure);

    // In points, user units of a point.
    EXPECT_NE(svg.find("width=\"" + std::to_string(static_cast<int>(layout.width))), std::string::npos) << name;
    EXPECT_NE(svg.find("viewBox=\"0 0 "), std::string::npos) << name;

    const std::vector<PlacedText> expected = DrawnTexts(layout);
    const std::vector<SvgText> texts = TextElements(svg);
    // Checking the count first makes the paired indexing below valid.
    ASSERT_EQ(texts.size(), expected.size()) << name;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].content, Escape(expected[i].text)) << name;
      // The x attribute is the box's left edge and y is the baseline. The 0.0005 tolerance is half
      // the last of the three decimals written.
      EXPECT_NEAR(texts[i].x, expected[i].box.x, 0.0005) << name << ": " << expected[i].text;
      EXPECT_NEAR(texts[i].y, expected[i].baseline, 0.0005) << name << ": " << expected[i].text;
      EXPECT_NEAR(Attribute(texts[i].element, "font-size"), expected[i].font.size, 0.0005) << name;
      EXPECT_EQ(texts[i].element.find("font-weight=\"bold\"") != std::string::npos, expected[i].font.bold)
          << name << ": " << expected[i].text;
    }
    // The title's first line bold, the y labels turned about their pivots.
    EXPECT_TRUE(layout.title.front().font.bold) << name;
    // Each panel's y label gets exactly one rotate(-90).
    EXPECT_EQ(Count(svg, "rotate(-90)"), layout.panels.size()) << name;

    std::size_t seriesLines = 0;
    std::size_t referenceLines = 0;
    for (std::size_t p = 0; p < layout.panels.size(); ++p) {
      // A figure's panels and its layout's panels share indices.
      seriesLines += DrawnSeriesLines(picture.figure.panels[p], layout.panels[p].plot);
      referenceLines += picture.figure.panels[p].referenceLines.size();
    }
    EXPECT_GT(seriesLines, 0u) << name;
    EXPECT_EQ(Count(svg, "class=\"series\""), seriesLines) << name;
    EXPECT_EQ(Count(svg, "class=\"reference\""), referenceLines) << name;
    // Each panel has one clipPath definition and one element that refers to it.
    EXPECT_EQ(Count(svg, "<clipPath id="), layout.panels.size()) << name;
    EXPECT_EQ(Count(svg, "clip-path=\"url(#parvolane-clip-"), layout.panels.size()) << name;
  }
}

TEST_F(SvgFiles, TextIsEscapedAndBrokenBytesReplaced) {
  Figure figure;
  // The title combines all five markup characters, a lone 0xFF byte and the control character
  // 0x01.
  figure.title = "a < b & \"c\" 'd' > e\nbad \xFF byte, control \x01 character";
  figure.panels.push_back({});
  figure.panels.back().x = MakeLinearAxis("x <&>", 0, 1);
  figure.panels.back().y = MakeLinearAxis("y", 0, 1);
  // The third argument replaces the clip id prefix, which is "parvolane" when it is omitted.
  const std::string svg = FigureSvg(figure, DejaVuSansMeasure(), "second-picture");
  EXPECT_TRUE(WellFormed(svg, "escaped"));
  EXPECT_NE(svg.find(">a &lt; b &amp; &quot;c&quot; &apos;d&apos; &gt; e</text>"), std::string::npos) << svg;
  // Both the bad byte and the control character become EF BF BD, the UTF-8 encoding of U+FFFD.
  EXPECT_NE(svg.find(">bad \xEF\xBF\xBD byte, control \xEF\xBF\xBD character</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">x &lt;&amp;&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find("<clipPath id=\"second-picture-clip-0\">"), std::string::npos);
}

// Coordinates with three decimals at most, rounded to nearest, trailing
// zeros dropped, no "-0". The default page: 16 cm = 453.54331 pt, 10 cm =
// 283.46457 pt.
TEST(FigureSvg, NumbersHaveAtMostThreeDecimals) {
  Figure figure;
  // An empty Figure shows the default page size.
  const std::string svg = FigureSvg(figure, DejaVuSansMeasure());
  EXPECT_NE(svg.find("width=\"453.543pt\" height=\"283.465pt\" viewBox=\"0 0 453.543 283.465\""), std::string::npos)
      << svg.substr(0, 300);
  for (const Picture& picture : Pictures()) {
    for (const SvgText& text : TextElements(FigureSvg(picture.figure, DejaVuSansMeasure()))) {
      for (const char* name : {" x=\"", " y=\""}) {
        // Both names are four characters long, so +4 lands on the first digit.
        const std::size_t at = text.element.find(name) + 4;
        const std::string number = text.element.substr(at, text.element.find('"', at) - at);
        const std::size_t point = number.find('.');
        if (point != std::string::npos) {
          // At most three digits may follow the point, and the last one may not be '0'. Integers
          // have no point and are not checked here.
          EXPECT_LE(number.size() - point - 1, 3u) << picture.name << ": " << number;
          EXPECT_NE(number.back(), '0') << picture.name << ": " << number;
        }
        EXPECT_NE(number, "-0") << picture.name;
      }
    }
  }
}

}  // namespace
}  // namespace parvolane::plot
