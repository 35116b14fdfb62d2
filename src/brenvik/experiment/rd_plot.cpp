/*
 * Draws curves of value pairs as one SVG string, appended piece by piece from background to
 * legend. rdPlotSvg passes the curves on as they are or with the logarithms of their x values;
 * plotSvg then takes the ranges from the finite points, widens them to round limits with
 * niceTickStep, and maps data to the canvas with two small functions that grid, ticks and curves
 * share. SVG paints in document order, so what is appended later lies on top. Titles, axis labels
 * and curve names go through markupEscaped.
 */
#include "rd_plot.h"

#include <brenvik/experiment/detail/markup_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brenvik {

namespace {

// With the margins below, the plot area is 800 - 80 - 30 = 690 wide and 540 - 50 - 70 = 420 high.
// report.cpp writes 800 and 540 into its image elements, so a change here needs the same change
// there.
constexpr double width = 800, height = 540;
constexpr double left = 80, right = 30, top = 50, bottom = 70;

// Colours and markers told apart also in grey print.
constexpr const char* colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// A tick label: as few decimals as the step needs.
std::string tickLabel(double v, double step) {
  // A step of 0.5 has -log10 = 0.30, rounded up to 1 decimal; 0.05 has 1.30, so 2. The 1e-9 keeps
  // a step of 0.01 from getting a third decimal when its logarithm comes out a hair above 2.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char text[32];
  // Repeated addition can leave a tiny residue where a tick should be 0; it is printed as 0,
  // without a minus sign.
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < step * 1e-6 ? 0.0 : v);
  return text;
}

// Marker k (circle, square, triangle, diamond, cycling) centred at (x, y).
std::string marker(int k, double x, double y, const char* colour) {
  const std::string fill = std::string(" fill=\"") + colour + "\"";
  switch (k % 4) {
    case 0: return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4\"" + fill + "/>";
    case 1:
      return "<rect x=\"" + number(x - 3.5) + "\" y=\"" + number(y - 3.5) + "\" width=\"7\" height=\"7\"" + fill + "/>";
    case 2:
      return "<polygon points=\"" + number(x) + "," + number(y - 5) + " " + number(x - 4.5) + "," + number(y + 3.5) +
             " " + number(x + 4.5) + "," + number(y + 3.5) + "\"" + fill + "/>";
    default:
      return "<polygon points=\"" + number(x) + "," + number(y - 5) + " " + number(x + 5) + "," + number(y) + " " +
             number(x) + "," + number(y + 5) + " " + number(x - 5) + "," + number(y) + "\"" + fill + "/>";
  }
}

// Declared ahead because rdPlotSvg calls it. With logX, the x values handed over are already
// logarithms.
std::string plotSvg(const std::vector<PlotCurve>& curves, const std::string& title, const std::string& xLabel,
                    const std::string& yLabel, bool logX);

}  // namespace

// Rounds a sixth of the span up to 1, 2 or 5 times a power of ten: a span of 13 gives raw 2.17,
// power 1 and the step 5; a span of 1 gives 0.167, power 0.1 and the step 0.2. A span that is
// zero, negative or not finite gives 1, so callers can divide by the result.
double niceTickStep(double span) {
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * power * 1.0000001) return m * power;
  return 10 * power;
}

std::string rdPlotSvg(const std::vector<PlotCurve>& curves, const std::string& title, const std::string& xLabel,
                      const std::string& yLabel, bool logRate) {
  if (logRate) {
    // The same plot over log10 of the rates, ticked at 1, 2 and 5 times the
    // powers of ten and labelled with the rates themselves.
    std::vector<PlotCurve> logCurves = curves;
    // A rate without a logarithm becomes NaN instead of being erased, so that x[k] and y[k] still
    // belong together; plotSvg drops the point.
    for (PlotCurve& c : logCurves)
      for (double& x : c.x) x = x > 0 ? std::log10(x) : std::numeric_limits<double>::quiet_NaN();
    return plotSvg(logCurves, title, xLabel, yLabel, true);
  }
  return plotSvg(curves, title, xLabel, yLabel, false);
}

namespace {

std::string plotSvg(const std::vector<PlotCurve>& curves, const std::string& title, const std::string& xLabel,
                    const std::string& yLabel, bool logX) {
  // The limits start the wrong way round, so the first finite point sets all four. An xMin still
  // infinite after the loop means that there was none.
  double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin, yMin = xMin, yMax = -xMin;
  for (const PlotCurve& c : curves)
    for (std::size_t k = 0; k < c.x.size() && k < c.y.size(); ++k)
      if (std::isfinite(c.x[k]) && std::isfinite(c.y[k])) {
        xMin = std::min(xMin, c.x[k]);
        xMax = std::max(xMax, c.x[k]);
        yMin = std::min(yMin, c.y[k]);
        yMax = std::max(yMax, c.y[k]);
      }
  if (!std::isfinite(xMin)) xMin = 0, xMax = 1, yMin = 0, yMax = 1;
  // The x axis starts at 0: rates are compared as amounts (on a log axis,
  // at the decade below the lowest rate).
  if (logX) {
    // From the 1, 2 or 5 times a power of ten at or below the lowest rate
    // to the one at or above the highest.
    const auto snap = [](double at, bool down) {
      // For the rate 0.3, at is -0.523 and decade -1. The candidates are -1, -0.699, -0.301 and 0,
      // so snapping down gives -0.699 (0.2) and up gives -0.301 (0.5). The 1e-9 lets a rate on a
      // candidate keep it despite rounding.
      const double decade = std::floor(at);
      double best = down ? decade : decade + 1;
      for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        const double v = decade + std::log10(m);
        if (down && v <= at + 1e-9) best = v;
        if (!down && v >= at - 1e-9) return v;
      }
      return best;
    };
    xMin = snap(xMin, true);
    // A single rate of 0.5 snaps to itself both ways; the axis is then stretched to 1, so that px
    // has a width to divide by.
    xMax = std::max(snap(xMax, false), xMin + std::log10(2.0));
  } else {
    xMin = 0;
  }
  if (xMax <= xMin) xMax = xMin + 1;
  if (yMax <= yMin) yMin -= 1, yMax += 1;
  const double xStep = niceTickStep(xMax - xMin);
  const double yStep = niceTickStep(yMax - yMin);
  // The axis ends on a whole tick: a highest rate of 1.37 has the step 0.5 and ends at 1.5.
  if (!logX) xMax = std::ceil(xMax / xStep) * xStep;
  // The ticks of the x axis and their labels.
  std::vector<std::pair<double, std::string>> xTicks;
  if (logX) {
    // Positions are logarithms, labels the rates themselves, with decimals that follow from the
    // decade: "0.2", but "0.05". The break leaves one decade, and the outer condition then ends
    // the walk.
    for (double decade = std::floor(xMin + 1e-9); decade < xMax + 1e-9; decade += 1)
      for (const double m : {1.0, 2.0, 5.0}) {
        const double at = decade + std::log10(m);
        if (at < xMin - 1e-9) continue;
        if (at > xMax + 1e-9) break;
        const double value = std::pow(10.0, decade) * m;
        xTicks.emplace_back(at, tickLabel(value, std::pow(10.0, decade)));
      }
  } else {
    // The slack of a millionth of a step keeps the last tick when repeated addition lands just
    // above xMax. The three loops over y below need the same slack, as a value's grid line, tick
    // and label come from separate loops.
    for (double x = xMin; x <= xMax + xStep * 1e-6; x += xStep) xTicks.emplace_back(x, tickLabel(x, xStep));
  }
  // Values from 31.3 to 44.2 have the step 5, so the axis runs from 30 to 45.
  yMin = std::floor(yMin / yStep) * yStep;
  yMax = std::ceil(yMax / yStep) * yStep;
  const double plotWidth = width - left - right, plotHeight = height - top - bottom;
  const auto px = [&](double x) { return left + (x - xMin) / (xMax - xMin) * plotWidth; };
  // SVG's y grows downward, so yMax maps to the top margin, 50, and yMin to 50 + 420 = 470.
  const auto py = [&](double y) { return top + (yMax - y) / (yMax - yMin) * plotHeight; };

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
         "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"13\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + number(width / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">" +
         markupEscaped(title) + "</text>\n";
  // Grid, ticks and tick labels.
  svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (const auto& [x, label] : xTicks)
    svg += "<line x1=\"" + number(px(x)) + "\" y1=\"" + number(top) + "\" x2=\"" + number(px(x)) + "\" y2=\"" +
           number(top + plotHeight) + "\"/>\n";
  for (double y = yMin; y <= yMax + yStep * 1e-6; y += yStep)
    svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(py(y)) + "\" x2=\"" + number(left + plotWidth) +
           "\" y2=\"" + number(py(y)) + "\"/>\n";
  svg += "</g>\n<g stroke=\"black\" stroke-width=\"1\">\n";
  svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(plotWidth) + "\" height=\"" +
         number(plotHeight) + "\" fill=\"none\"/>\n";
  for (const auto& [x, label] : xTicks)
    svg += "<line x1=\"" + number(px(x)) + "\" y1=\"" + number(top + plotHeight) + "\" x2=\"" + number(px(x)) +
           "\" y2=\"" + number(top + plotHeight + 6) + "\"/>\n";
  for (double y = yMin; y <= yMax + yStep * 1e-6; y += yStep)
    svg += "<line x1=\"" + number(left - 6) + "\" y1=\"" + number(py(y)) + "\" x2=\"" + number(left) + "\" y2=\"" +
           number(py(y)) + "\"/>\n";
  svg += "</g>\n<g fill=\"black\">\n";
  for (const auto& [x, label] : xTicks)
    svg += "<text x=\"" + number(px(x)) + "\" y=\"" + number(top + plotHeight + 22) + "\" text-anchor=\"middle\">" +
           label + "</text>\n";
  for (double y = yMin; y <= yMax + yStep * 1e-6; y += yStep)
    svg += "<text x=\"" + number(left - 10) + "\" y=\"" + number(py(y) + 4) + "\" text-anchor=\"end\">" +
           tickLabel(y, yStep) + "</text>\n";
  svg += "<text x=\"" + number(left + plotWidth / 2) + "\" y=\"" + number(height - 20) + "\" text-anchor=\"middle\">" +
         markupEscaped(xLabel) + "</text>\n";
  svg += "<text x=\"20\" y=\"" + number(top + plotHeight / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " +
         number(top + plotHeight / 2) + ")\">" + markupEscaped(yLabel) + "</text>\n";
  svg += "</g>\n";
  // Curves: points joined in order of rate.
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const PlotCurve& c = curves[i];
    // Ten colours and four marker shapes cycle separately, so a pair of both comes back after 20
    // curves.
    const char* colour = colours[i % std::size(colours)];
    std::vector<std::pair<double, double>> points;
    for (std::size_t k = 0; k < c.x.size() && k < c.y.size(); ++k)
      if (std::isfinite(c.x[k]) && std::isfinite(c.y[k])) points.emplace_back(c.x[k], c.y[k]);
    // The polyline joins its points in document order; unsorted points would make it run back and
    // forth.
    std::sort(points.begin(), points.end());
    std::string line;
    for (const auto& [x, y] : points) line += number(px(x)) + "," + number(py(y)) + " ";
    svg += "<g>\n<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" points=\"" + line +
           "\"/>\n";
    for (const auto& [x, y] : points) svg += marker(static_cast<int>(i), px(x), py(y), colour) + "\n";
    svg += "</g>\n";
  }
  // Legend, lower right, inside the plot.
  std::size_t longest = 0;
  // Eight units are allowed per byte of the longest name: 20 bytes give 60 + 160 = 220.
  for (const PlotCurve& c : curves) longest = std::max(longest, c.name.size());
  const double legendWidth = std::max(150.0, 60 + 8.0 * static_cast<double>(longest)), rowHeight = 20;
  const double legendHeight = rowHeight * static_cast<double>(curves.size()) + 10;
  const double lx = left + plotWidth - legendWidth - 10, ly = top + plotHeight - legendHeight - 10;
  svg += "<g>\n<rect x=\"" + number(lx) + "\" y=\"" + number(ly) + "\" width=\"" + number(legendWidth) +
         "\" height=\"" + number(legendHeight) + "\" fill=\"white\" stroke=\"#888888\"/>\n";
  for (std::size_t i = 0; i < curves.size(); ++i) {
    // Colour and marker follow from the same index as in the curve loop above; if the two
    // differed, the legend would point to the wrong curve.
    const char* colour = colours[i % std::size(colours)];
    const double y = ly + 15 + rowHeight * static_cast<double>(i);
    svg += "<line x1=\"" + number(lx + 10) + "\" y1=\"" + number(y) + "\" x2=\"" + number(lx + 40) + "\" y2=\"" +
           number(y) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
    svg += marker(static_cast<int>(i), lx + 25, y, colour) + "\n";
    svg += "<text x=\"" + number(lx + 50) + "\" y=\"" + number(y + 4) + "\">" + markupEscaped(curves[i].name) +
           "</text>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace

}  // namespace brenvik
