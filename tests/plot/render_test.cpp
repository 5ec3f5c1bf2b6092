/*
 * Checks that figures become files: the format comes from the extension, and a PNG's pixel size
 * comes from the figure's centimetres and a resolution. Each RenderFiles test writes into its own
 * temporary folder. SVG output is validated by running xmllint and rsvg-convert, whose paths come
 * from PARVOLANE_XMLLINT and PARVOLANE_RSVG_CONVERT. PNG output is decoded with cairo. The error
 * cases check that bad extensions write nothing and that unwritable paths raise PictureWriteError
 * naming the path and the system's reason.
 */
#include "plot/render.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "plot/pictures.h"
#include "tests/plot/answers.h"

namespace parvolane::plot {
namespace {

namespace fs = std::filesystem;

// When valid is false, format is value-initialised and never read.
struct FormatCase {
  const char* path;
  bool valid;
  PictureFormat format;
};

TEST(PictureFormatOf, ExtensionInAnyCaseOrAUsageError) {
  // Only the last path component's final extension counts, in any letter case.
  const FormatCase cases[] = {
      {"levels.svg", true, PictureFormat::Svg},
      {"a/levels.SVG", true, PictureFormat::Svg},
      {"levels.png", true, PictureFormat::Png},
      {"levels.Png", true, PictureFormat::Png},
      {"out.png/levels.svg", true, PictureFormat::Svg},  // the last extension counts
      {"levels.pdf", false, {}},
      {"levels", false, {}},
      {"levels.svg.txt", false, {}},
      {"dir.svg/levels", false, {}},  // a folder's extension is not the file's
      {"", false, {}},
  };
  for (const FormatCase& c : cases) {
    if (c.valid) {
      EXPECT_EQ(PictureFormatOf(c.path), c.format) << c.path;
    } else {
      EXPECT_THROW(PictureFormatOf(c.path), UsageError) << c.path;
    }
  }
}

TEST(PngSize, ThreeHundredDotsPerInch) {
  Figure figure;
  // Sizes round to the nearest pixel, not down: 1889.76 becomes 1890. A default Figure is 16 by 10
  // cm.
  EXPECT_EQ(PngSize(figure).width, 1890);  // 16 / 2.54 * 300 = 1889.76
  EXPECT_EQ(PngSize(figure).height, 1181);  // 10 / 2.54 * 300 = 1181.10
  figure.heightCm = 14;
  EXPECT_EQ(PngSize(figure).height, 1654);  // 14 / 2.54 * 300 = 1653.54
  EXPECT_EQ(PngSize(figure, {150}).width, 945);  // 16 / 2.54 * 150 = 944.88
  EXPECT_EQ(PngSize(figure, {150}).height, 827);  // 14 / 2.54 * 150 = 826.77
}

// A fresh folder per test, removed afterwards.
class RenderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "parvolane-plot-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer. If it fails,
    // ASSERT in SetUp skips the test body.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Decodes a PNG file completely; returns its size, or {0, 0}.
  static PixelSize Decode(const fs::path& path) {
    // On a bad file cairo returns an error surface, which is checked by status and still
    // destroyed.
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    PixelSize size;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
      size = {cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
    }
    cairo_surface_destroy(image);
    return size;
  }

  // Discards the tools' error output and returns system's status, which is 0 on success.
  static int Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

  // The SVG parses as XML, and rsvg-convert renders it: at its default 96
  // pixels per inch a page of width cm is width / 2.54 * 96 pixels wide.
  void ExpectSvgParsesAndRenders(const Figure& figure, const std::string& name) {
    const fs::path svg = dir_ / (name + ".svg");
    WriteFigure(figure, svg.string());
    const std::string text = ReadAll(svg);
    // rfind from position 0 is a prefix test: the file must start with the XML declaration.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << name;
    EXPECT_NE(text.find("<svg"), std::string::npos) << name;
    ASSERT_STRNE(PARVOLANE_XMLLINT, "") << "xmllint not found: install libxml2-utils (tools/install-deps.sh)";
    // The path is single-quoted for the shell. The temporary name contains no quotes.
    EXPECT_EQ(Run(std::string(PARVOLANE_XMLLINT) + " --noout '" + svg.string() + "'"), 0) << name;
    ASSERT_STRNE(PARVOLANE_RSVG_CONVERT, "") << "rsvg-convert not found: install librsvg2-bin (tools/install-deps.sh)";
    const fs::path rendered = dir_ / (name + "-rsvg.png");
    ASSERT_EQ(Run(std::string(PARVOLANE_RSVG_CONVERT) + " -o '" + rendered.string() + "' '" + svg.string() + "'"), 0)
        << name;
    const PixelSize size = Decode(rendered);
    // A tolerance of one pixel covers rounding: 16 / 2.54 * 96 = 604.72.
    EXPECT_NEAR(size.width, figure.widthCm / 2.54 * 96, 1) << name;
    EXPECT_NEAR(size.height, figure.heightCm / 2.54 * 96, 1) << name;
  }

  void ExpectPngDecodes(const Figure& figure, const std::string& name) {
    const fs::path png = dir_ / (name + ".png");
    WriteFigure(figure, png.string());
    EXPECT_EQ(ReadAll(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    const PixelSize size = Decode(png);
    EXPECT_EQ(size.width, PngSize(figure).width) << name;
    EXPECT_EQ(size.height, PngSize(figure).height) << name;
  }

  fs::path dir_;
};

struct Picture {
  const char* name;
  Figure figure;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  // k = 2 and k = 200 cover the sizes the table handles differently: all k′ drawn, or only k′ near
  // the optimum.
  for (const std::int32_t k : {2, 200}) {
    pictures.push_back({k == 2 ? "levels-2" : "levels-200", LevelCurvesFigure(Curves(Answer(0.05, k, 0.0001)))});
  }
  RulesData rules;
  rules.k = 3;
  rules.rows = {{1, 0.0169, 0.01695, 0.5}, {2, 0.1353, 0.13535, 0.6}, {3, {}, 0.368, 0.4}};
  rules.delta = 1;
  rules.withEffect = 3;
  rules.stoufferPower = 0.8;
  rules.singlePower = 0.26;
  rules.recommendedKp = 2;
  rules.closestKp = 2;
  pictures.push_back({"rules", RulesFigure(rules)});
  PValuesData observed;
  // Includes a zero and a 1, the two extremes of the log axis.
  observed.sorted = {0, 0.001, 0.02, 0.4, 1};
  observed.kOpt = 2;
  observed.alphaOpt = 0.0253;
  observed.level = 0.0449;
  observed.significant = 3;
  observed.kthSmallest = 0.001;
  observed.reject = true;
  pictures.push_back({"pvalues", PValuesFigure(observed)});
  return pictures;
}

TEST_F(RenderFiles, EverySvgParsesAsXmlAndRenders) {
  for (const Picture& picture : Pictures()) ExpectSvgParsesAndRenders(picture.figure, picture.name);
}

TEST_F(RenderFiles, EveryPngDecodesWithTheExpectedSize) {
  for (const Picture& picture : Pictures()) ExpectPngDecodes(picture.figure, picture.name);
}

TEST_F(RenderFiles, SvgDocumentIsInPoints) {
  const fs::path svg = dir_ / "unit.svg";
  Figure figure;
  WriteFigure(figure, svg.string());
  // 16 cm = 453.54 pt, 10 cm = 283.46 pt.
  const std::string text = ReadAll(svg);
  // 16 cm is 16 / 2.54 * 72 = 453.54 points, so only the prefix is matched.
  EXPECT_NE(text.find("width=\"453.5"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("height=\"283.4"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("pt\""), std::string::npos);
}

TEST_F(RenderFiles, LowerResolutionOnRequest) {
  const fs::path png = dir_ / "small.png";
  WriteFigure(Figure{}, png.string(), {150});
  EXPECT_EQ(Decode(png).width, 945);
  EXPECT_EQ(Decode(png).height, 591);  // 10 / 2.54 * 150 = 590.55
}

TEST_F(RenderFiles, UppercaseExtensionWritesThatFormat) {
  const fs::path png = dir_ / "levels.PNG";
  WriteFigure(Figure{}, png.string());
  // 1890 is the 300 dpi width, so the uppercase .PNG was written as a PNG.
  EXPECT_EQ(Decode(png).width, 1890);
}

TEST_F(RenderFiles, UnknownExtensionIsAUsageErrorAndWritesNothing) {
  const fs::path pdf = dir_ / "levels.pdf";
  EXPECT_THROW(WriteFigure(Figure{}, pdf.string()), UsageError);
  // The format is checked before any file is opened.
  EXPECT_FALSE(fs::exists(pdf));
}

struct UnwritableCase {
  const char* name;
  const char* relative;
  const char* reason;
};

TEST_F(RenderFiles, UnwritablePathNamesThePathAndTheReason) {
  // A folder named like an SVG makes the write fail with the system's "Is a directory".
  fs::create_directory(dir_ / "folder.svg");
  const UnwritableCase cases[] = {
      {"MissingFolder", "missing/levels.svg", "No such file or directory"},
      {"PathIsAFolder", "folder.svg", "Is a directory"},
  };
  for (const UnwritableCase& c : cases) {
    const std::string path = (dir_ / c.relative).string();
    try {
      WriteFigure(Figure{}, path);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PictureWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write the picture '" + path + "': " + c.reason) << c.name;
    }
  }
  // A failed write must not remove what already sits at the path.
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.svg"));
}

TEST_F(RenderFiles, ReadOnlyFolderIsRefused) {
  // Permission bits do not stop root, so the test would not throw.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directory(dir_ / "locked");
  // Read and enter only, no write, so creating a file inside fails.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(WriteFigure(Figure{}, (dir_ / "locked" / "levels.png").string()), PictureWriteError);
  // Restores write permission so TearDown's remove_all can empty the folder. EXPECT_THROW does not
  // abort, so this line is always reached.
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

TEST_F(RenderFiles, ExistingFileIsReplaced) {
  const fs::path svg = dir_ / "old.svg";
  // 1,000,000 bytes, far larger than a default figure's SVG. No run of 101 x's may remain, so the
  // file was truncated, not overwritten in place.
  std::ofstream(svg) << std::string(1000000, 'x');
  WriteFigure(Figure{}, svg.string());
  EXPECT_EQ(ReadAll(svg).find('x' + std::string(100, 'x')), std::string::npos);
  EXPECT_EQ(ReadAll(svg).rfind("<?xml", 0), 0u);
}

}  // namespace
}  // namespace parvolane::plot
