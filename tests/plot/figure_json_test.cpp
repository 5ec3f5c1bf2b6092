/*
 * Tests FigureJson, which writes a Figure as JSON text, and PictureFormatOf, which picks the
 * picture format from a file name. The first test pins the whole text byte for byte, including the
 * size and the default style that the figure never sets. The second parses the text back and
 * compares each number's bits. The third checks which file names count as JSON.
 */
#include "plot/figure_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "plot/picture_format.h"

namespace parvolane::plot {
namespace {

// A small figure with one of everything, its JSON written out in full: the
// format users read is the project's own text, compared byte for byte.
TEST(FigureJson, EveryPartInOrderWithBreaksAsNull) {
  Figure figure;
  // The newline splits the title into two entries of the "title" array.
  figure.title = "Bold line\nsecond line";
  Panel panel;
  // An empty tick label is still written, as "", not dropped.
  panel.x = {"α′", AxisScale::Log, 1e-4, 1, {{1e-4, "1e-4"}, {0.5, ""}}};
  panel.y = {"level", AxisScale::Linear, 0, 1, {}};
  panel.legend = LegendPlace::Inside;
  // The NaN x of the second line point is written as null, a break in the line.
  panel.series.push_back({"k′ = 1",
                          {Colour::Vermillion, Dash::DashDot, Marker::TriangleDown, false, 1.2, 0.6},
                          {{0.1, 0.2}, {std::numeric_limits<double>::quiet_NaN(), 0.3}},
                          {{0.1, 0.2}}});
  // The empty style {} comes out in full as the default: black, solid, no marker, filled, width
  // and scale 1.0.
  panel.referenceLines.push_back({Orientation::Vertical, 0.25, "k′ = 2", {}});
  panel.highlights.push_back({{0.1, 0.2}, "best"});
  figure.panels.push_back(panel);
  EXPECT_EQ(FigureJson(figure), R"({
  "title": [
    "Bold line",
    "second line"
  ],
  "widthCm": 16.0,
  "heightCm": 10.0,
  "panels": [
    {
      "x": {
        "label": "α′",
        "scale": "log",
        "lo": 0.0001,
        "hi": 1.0,
        "ticks": [
          {
            "value": 0.0001,
            "label": "1e-4"
          },
          {
            "value": 0.5,
            "label": ""
          }
        ]
      },
      "y": {
        "label": "level",
        "scale": "linear",
        "lo": 0.0,
        "hi": 1.0,
        "ticks": []
      },
      "legend": "inside",
      "series": [
        {
          "name": "k′ = 1",
          "style": {
            "colour": "vermillion",
            "dash": "dashDot",
            "marker": "triangleDown",
            "filled": false,
            "lineWidth": 1.2,
            "markerScale": 0.6
          },
          "line": [
            [
              0.1,
              0.2
            ],
            [
              null,
              0.3
            ]
          ],
          "marks": [
            [
              0.1,
              0.2
            ]
          ]
        }
      ],
      "referenceLines": [
        {
          "orientation": "vertical",
          "value": 0.25,
          "label": "k′ = 2",
          "style": {
            "colour": "black",
            "dash": "solid",
            "marker": "none",
            "filled": true,
            "lineWidth": 1.0,
            "markerScale": 1.0
          }
        }
      ],
      "highlights": [
        {
          "at": [
            0.1,
            0.2
          ],
          "label": "best"
        }
      ]
    }
  ]
}
)");
}

TEST(FigureJson, NumbersReadBackToTheSameDoubles) {
  Figure figure;
  Panel panel;
  // One value needs 17 significant digits to round-trip, one is the smallest positive subnormal,
  // and -0.0 differs from 0.0 only in its sign bit.
  const double values[] = {0.12490000000000001, 0.04999795244783344, 1e-300, 4.9406564584124654e-324, -0.0};
  Series series;
  for (const double v : values) series.line.push_back({v, v});
  panel.series.push_back(series);
  figure.panels.push_back(panel);
  const nlohmann::json json = nlohmann::json::parse(FigureJson(figure));
  const nlohmann::json& line = json.at("panels").at(0).at("series").at(0).at("line");
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // Comparing bits rather than doubles catches -0.0 read back as 0.0, which == would accept.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(line.at(i).at(0).get<double>()), std::bit_cast<std::uint64_t>(values[i]));
  }
}

TEST(PictureFormatOf, JsonTakesTheFiguresData) {
  EXPECT_EQ(PictureFormatOf("figure.json"), PictureFormat::Json);
  // The extension matches whatever its case, and the folder before the name does not matter.
  EXPECT_EQ(PictureFormatOf("a/figure.JSON"), PictureFormat::Json);
  // An extension that is not recognised throws UsageError rather than falling back to a default
  // format.
  EXPECT_THROW(PictureFormatOf("figure.jsn"), UsageError);
}

}  // namespace
}  // namespace parvolane::plot
