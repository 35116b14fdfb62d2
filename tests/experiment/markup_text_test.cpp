/*
 * Checks that text placed in the plot's SVG cannot be read as markup: first the escaping function
 * alone against a table, then a whole plot, whose output has to hold the escaped forms of the
 * curve name, title and axis labels.
 */
#include <brenvik/experiment/detail/markup_text.h>
#include <brenvik/experiment/rd_plot.h>

#include <gtest/gtest.h>

#include <string>

namespace brenvik::testing {
namespace {

TEST(MarkupText, EveryCharacterThatEndsATextOrAValueIsAReference) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"rdct/none", "rdct/none"},
      {"a&b", "a&amp;b"},
      {"<svg>", "&lt;svg&gt;"},
      {"say \"x\"", "say &quot;x&quot;"},
      {"it's", "it&#39;s"},
      // An ampersand already escaped is escaped again: the text shows as it is.
      {"&amp;", "&amp;amp;"},
      {"åé ∞", "åé ∞"},
  };
  for (const Case& c : cases) EXPECT_EQ(markupEscaped(c.text), c.escaped) << c.text;
}

TEST(MarkupText, ThePlotEscapesItsTitleLabelsAndCurveNames) {
  const std::string svg = rdPlotSvg({{"it's <a&b>", {1, 2}, {30, 35}}}, "t\"1\"", "x's", "y<", false);
  // The outer > and < belong to the tags, so each string must be an element's entire text.
  for (const char* text : {">it&#39;s &lt;a&amp;b&gt;<", ">t&quot;1&quot;<", ">x&#39;s<", ">y&lt;<"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  EXPECT_EQ(svg.find("<a&b>"), std::string::npos);
}

}  // namespace
}  // namespace brenvik::testing
