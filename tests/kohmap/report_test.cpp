// The page of kohmap report as text: its data read back, text from files
// kept out of the markup, and what a report cannot show refused.
#include "kohmap/Report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using kohmap::ReportInput;

// Unit u gets weights u × 0.5 and −u, so input 1 spans 0 to 2.5 and input 2 spans −5 to 0, as
// TheMapsNumbersReadBack expects; the last U-matrix value is NaN.
ReportInput TwoByThree() {
  ReportInput in;
  in.fileName = "small.kmap";
  in.format = "legacy map file";
  in.map.sizes = {2, 3};
  in.map.inputs = 2;
  for (int u = 0; u < 6; ++u) {
    in.map.weights.push_back(u * 0.5);
    in.map.weights.push_back(-u);
  }
  in.umatrix = {1, 2, 3, 4, 5, std::nan("")};
  return in;
}

// The JSON the page carries, as the page's script reads it.
nlohmann::json PageData(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const std::size_t from = page.find(open);
  EXPECT_NE(from, std::string::npos);
  const std::size_t start = from + open.size();
  // The data ends at the first "</script>" after the opening tag, so the JSON must never hold that
  // text raw; LabelsAndNamesFromFilesStayText checks this.
  const std::size_t end = page.find("</script>", start);
  return nlohmann::json::parse(page.substr(start, end - start));
}

// The search restarts one character past each match, so overlapping occurrences are counted too.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ReportTest, TheMapsNumbersReadBack) {
  const std::string page = kohmap::RenderReport(TwoByThree());
  const nlohmann::json data = PageData(page);
  EXPECT_EQ(data["grid"], nlohmann::json({2, 3}));
  EXPECT_EQ(data["units"], 6);
  EXPECT_EQ(data["inputNames"], nlohmann::json({"input 1", "input 2"}));
  EXPECT_EQ(data["weightRange"], nlohmann::json({{0.0, 2.5}, {-5.0, 0.0}}));
  EXPECT_EQ(data["topology"], "rectangular");
  EXPECT_TRUE(data["quality"].is_null());
  EXPECT_TRUE(data["hits"].is_null());
  // 12 float32 weights are 48 bytes, 64 base64 characters; 6 U-matrix values 32.
  EXPECT_EQ(data["weights"].get<std::string>().size(), 64u);
  EXPECT_EQ(data["umatrix"].get<std::string>().size(), 32u);
  EXPECT_EQ(data["palette"].size(), 20u);
  // Nothing is fetched: no source, link or request other than the empty icon.
  for (const char* fetch : {"src=", "url(", "@import", "fetch(", "XMLHttpRequest", "import("}) {
    SCOPED_TRACE(fetch);
    EXPECT_EQ(page.find(fetch), std::string::npos);
  }
  // The only href allowed is the data: icon, which fetches nothing.
  EXPECT_EQ(Count(page, "href="), 1u);
  EXPECT_NE(page.find("<link rel=\"icon\" href=\"data:,\">"), std::string::npos);
  // Neither template placeholder may survive substitution.
  EXPECT_EQ(page.find("@SCRIPT@"), std::string::npos);
  EXPECT_EQ(page.find("@DATA@"), std::string::npos);
}

TEST(ReportTest, LabelsAndNamesFromFilesStayText) {
  ReportInput in = TwoByThree();
  in.fileName = "<b>map&.kmap";
  in.hasData = true;
  in.dataName = "rows.txt";
  in.quality.totals.rows = 3;
  in.quality.totals.hits = {2, 1, 0, 0, 0, 0};
  in.quality.labelled = true;
  in.quality.unitLabels = {
      {{"</script><script>alert(1)", 1}, {"@SCRIPT@", 1}}, {{"caf\xe9", 1}}, {}, {}, {}, {}};
  const std::string page = kohmap::RenderReport(in);
  // One data element and one script, whatever the labels hold.
  EXPECT_EQ(Count(page, "</script>"), 2u);
  EXPECT_EQ(Count(page, "(function () {"), 1u);
  EXPECT_NE(page.find("<title>Map report: &lt;b&gt;map&amp;.kmap</title>"), std::string::npos);
  EXPECT_EQ(page.find("<title>Map report: <b>"), std::string::npos);
  const nlohmann::json data = PageData(page);
  EXPECT_EQ(data["labels"]["names"],
            nlohmann::json({"</script><script>alert(1)", "@SCRIPT@", "caf\xef\xbf\xbd"}));
  // Each unit lists pairs of name index and count.
  EXPECT_EQ(data["labels"]["units"][0], nlohmann::json({{0, 1}, {1, 1}}));
  // Unit 0 ties its two labels at 1 each, and the earlier name, index 0, is expected; units
  // without labels get −1.
  EXPECT_EQ(data["labels"]["majority"], nlohmann::json({0, 2, -1, -1, -1, -1}));
  EXPECT_EQ(data["hits"], nlohmann::json({2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(data["quality"]["rows"], 3);
}

// A report only draws two-dimensional grids, so three sizes are expected to raise FormatError.
TEST(ReportTest, MapsOfMoreThanTwoDimensionsAreRefused) {
  ReportInput in = TwoByThree();
  in.map.sizes = {1, 2, 3};
  EXPECT_THROW(kohmap::RenderReport(in), kohport::FormatError);
}

}  // namespace
