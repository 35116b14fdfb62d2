// The rate-distortion plot of brenvik-tool rd and of its reports: an SVG
// document of one or more curves (a metric in dB over bits per pixel), each a polyline with a marker at
// every point, on axes with ticks and their units, a legend and a title.
#pragma once

#include <string>
#include <vector>

namespace brenvik {

struct PlotCurve {
  std::string name;
  std::vector<double> x;  // bits per pixel
  std::vector<double> y;  // dB
};

// The whole SVG document (UTF-8). Points that are not finite are left out;
// the axes cover the remaining points with a margin, at "nice" tick steps
// (1, 2 or 5 times a power of ten); with logRate the x axis is
// logarithmic, ticked at 1, 2 and 5 times the powers of ten.
std::string rdPlotSvg(const std::vector<PlotCurve>& curves, const std::string& title, const std::string& xLabel,
                      const std::string& yLabel, bool logRate = false);

// The tick step for a range of `span` units: 1, 2 or 5 times a power of
// ten, giving four to ten ticks.
double niceTickStep(double span);

}  // namespace brenvik
