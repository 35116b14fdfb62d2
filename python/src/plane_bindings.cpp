// Planes: float32 arrays of shape (components, rows, columns), the engine's
// PlaneSet with every plane the same size. The planes, the colour transform,
// the block transform with any 8x8 matrix, the plane filters, the resampling
// and the PSNR of planes. Every function returns new arrays.
#include "bindings.h"
#include "support.h"

#include <brenvik/colour/colour_transform.h>
#include <brenvik/filters/component_resampling.h>
#include <brenvik/filters/plane_smoothing.h>
#include <brenvik/planes/plane_set.h>
#include <brenvik/quality/psnr.h>
#include <brenvik/transform/block_matrix.h>
#include <brenvik/transform/block_transform.h>

#include <pybind11/stl.h>

#include <optional>

namespace brenvik::python {

namespace {

// The area a plane function works on, width x height (by default the array's
// columns x rows), checked against the array: the engine's planes hold whole
// 8x8 blocks of their area, and its operations walk or read into them.
struct PlaneArea {
  // The size of the whole array, which results keep; width and height below may cover less of it.
  PlaneArrayShape shape;
  int width = 0;
  int height = 0;
};

PlaneArea checkedArea(const py::array& planes, const char* name, int leastComponents, int mostComponents,
                      std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
  PlaneArea area;
  area.shape = checkedPlanes(planes, name, leastComponents, mostComponents);
  const std::int64_t w = width.value_or(area.shape.columns);
  const std::int64_t h = height.value_or(area.shape.rows);
  if (w < 0 || h < 0) throw ArgumentFailure("width and height: must not be negative");
  if ((w + 7) / 8 * 8 > area.shape.columns || (h + 7) / 8 * 8 > area.shape.rows)
    throw ArgumentFailure(std::string(name) + ": " + shapeText(planes) + " does not hold the whole 8x8 blocks of a " +
                          std::to_string(w) + " x " + std::to_string(h) + " area (needs at least (" +
                          std::to_string(area.shape.components) + ", " + std::to_string((h + 7) / 8 * 8) + ", " +
                          std::to_string((w + 7) / 8 * 8) + "))");
  area.width = static_cast<int>(w);
  area.height = static_cast<int>(h);
  return area;
}

// The engine takes one size for each plane; here all three are the same.
std::array<int, 3> sizes(int n) { return {n, n, n}; }

BlockMatrix blockMatrixOf(py::object matrix, const char* name) {
  const std::vector<float> entries = realMatrix<float>(matrix, name, 8, 8);
  BlockMatrix m;
  std::copy(entries.begin(), entries.end(), m.begin());
  return m;
}

// entries must point to rows * columns floats, row after row. They are copied, so a change made to
// the array in Python does not reach the engine's constants.
py::array_t<float> matrixArray(const float* entries, int rows, int columns) {
  py::array_t<float> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
  std::copy(entries, entries + rows * columns, a.mutable_data());
  return a;
}

using PlaneFilter = void (*)(std::array<Plane, 3>&, int, int, int, int);

void bindPlaneFilter(py::module_& m, const char* name, PlaneFilter filter, const char* doc) {
  m.def(
      name,
      [filter, name](const py::array& planes, std::optional<std::int64_t> width, std::optional<std::int64_t> height,
                     int firstPlane, std::optional<int> endPlane) {
        checkedArray<float>(planes, "planes");
        const PlaneArea area = checkedArea(planes, "planes", 1, 3, width, height);
        const int end = endPlane.value_or(area.shape.components);
        if (firstPlane < 0 || firstPlane > end || end > area.shape.components)
          throw ArgumentFailure(std::string(name) + ": planes first_plane .. end_plane - 1 must exist, got " +
                                std::to_string(firstPlane) + " .. " + std::to_string(end - 1));
        std::array<Plane, 3> p = planesOf(planes, area.shape);
        withoutGil([&] { filter(p, area.width, area.height, firstPlane, end); });
        return arrayOf(p, area.shape);
      },
      py::arg("planes"), py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(),
      py::arg("first_plane") = 0, py::arg("end_plane") = py::none(), doc);
}

}  // namespace

// Each function checks the element type, then shape and area, takes the planes out of the array,
// runs the engine without the GIL and builds a new array. Checks come first because the engine
// gets bare sizes and would walk past planes that are too small.
void bindPlanes(py::module_& m) {
  // These are copies for Python; colour_transform takes its default from the engine's own matrix,
  // so editing the attribute does not change that default.
  m.attr("FORWARD_COLOUR_MATRIX") = matrixArray(forwardColourMatrix.data(), 3, 3);
  m.attr("INVERSE_COLOUR_MATRIX") = matrixArray(inverseColourMatrix.data(), 3, 3);

  m.def(
      "load_planes",
      [](py::object picture, bool bottomUp) {
        const PictureView view = checkedPicture(picture, "picture");
        const std::vector<std::uint8_t> pixels = pixelArrayOf(view, bottomUp);
        PlaneSet set;
        // The sizes are the picture's own and not the padded ones; they must be set before
        // loadPlanes, which is given the set to fill.
        set.planeWidths = sizes(view.width);
        set.planeHeights = sizes(view.height);
        withoutGil([&] { loadPlanes(pixels.data(), set, view.width, 3); });
        // The shape is the padded one: a picture 13 wide and 5 high gives (3, 8, 16).
        return arrayOf(set.planes, {3, paddedSize(view.height), paddedSize(view.width)});
      },
      py::arg("picture"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The engine's loadPlanes: the B, G, R planes of a picture.

Returns a new float32 array of shape (3, H8, W8), H8 and W8 the height and
width rounded up to multiples of 8: plane 0 is B, 1 is G, 2 is R (the byte
order of the pixel array), rows in the pixel array's order (bottom row first
when bottom_up, the default), and the area beyond the picture filled by
repeating the last column, the last row and the corner sample.)doc");

  m.def(
      "store_planes",
      [](const py::array& planes, std::int64_t width, std::int64_t height, bool bottomUp) {
        checkedArray<float>(planes, "planes");
        const PlaneArea area = checkedArea(planes, "planes", 3, 3, width, height);
        if (width > widestPicture) throw ArgumentFailure("width: wider than the engine codes");
        PlaneSet set;
        set.planes = planesOf(planes, area.shape);
        set.planeWidths = sizes(area.width);
        set.planeHeights = sizes(area.height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pixelRowStride(area.width)) * area.height, 0);
        withoutGil([&] { storePlanes(pixels.data(), set, area.width, 3); });
        return pictureOf(pixels.data(), area.width, area.height, bottomUp);
      },
      py::arg("planes"), py::arg("width"), py::arg("height"), py::kw_only(), py::arg("bottom_up") = true,
      R"doc(The engine's storePlanes: the picture of three B, G, R planes.

planes: float32 array of shape (3, rows, columns) holding whole 8x8 blocks of
  the width x height picture. Each sample becomes floor(x + 0.5) clamped to
  0..255 (not a number gives 0). Returns a new (height, width, 3) uint8
  picture, R, G, B, the planes' rows read in the order bottom_up gives.)doc");

  m.def(
      "colour_transform",
      [](const py::array& planes, py::object matrix, std::array<float, 3> preOffset, std::array<float, 3> postOffset) {
        checkedArray<float>(planes, "planes");
        const PlaneArea area = checkedArea(planes, "planes", 3, 3, std::nullopt, std::nullopt);
        const std::vector<float> entries =
            matrix.is_none() ? std::vector<float>(forwardColourMatrix.begin(), forwardColourMatrix.end())
                             : realMatrix<float>(matrix, "matrix", 3, 3);
        std::array<Plane, 3> p = planesOf(planes, area.shape);
        withoutGil([&] {
          colourTransformPlanes(p, area.width, area.height, entries.data(), preOffset.data(), postOffset.data());
        });
        return arrayOf(p, area.shape);
      },
      py::arg("planes"), py::arg("matrix") = py::none(), py::kw_only(),
      py::arg("pre_offset") = std::array<float, 3>{0, 0, 0}, py::arg("post_offset") = std::array<float, 3>{0, 0, 0},
      R"doc(The engine's colourTransformPlanes: out = matrix * (in + pre_offset) + post_offset.

planes: float32 array of shape (3, rows, columns), rows and columns multiples
  of 8. matrix: a (3, 3) array (rounded to float32), by default
  FORWARD_COLOUR_MATRIX (B, G, R to the JFIF Y, Cb, Cr); INVERSE_COLOUR_MATRIX
  goes back. Each sum runs term by term in extended precision, rounded to
  float after every term. Returns new planes.)doc");

  m.def(
      "block_transform",
      [](const py::array& planes, py::object matrix) {
        checkedArray<float>(planes, "planes");
        const PlaneArea area = checkedArea(planes, "planes", 1, 3, std::nullopt, std::nullopt);
        const BlockMatrix m8 = blockMatrixOf(matrix, "matrix");
        std::array<Plane, 3> p = planesOf(planes, area.shape);
        // The component count limits the work to the planes the array really has; p has room for
        // three even when only one was given.
        withoutGil([&] { transformBlocks(p, sizes(area.width), sizes(area.height), area.shape.components, m8); });
        return arrayOf(p, area.shape);
      },
      py::arg("planes"), py::arg("matrix"),
      R"doc(The engine's transformBlocks: every 8x8 block X becomes M X M^T.

planes: float32 array of shape (components, rows, columns), 1 to 3
  components, rows and columns multiples of 8 (blocks aligned to the origin).
matrix: any (8, 8) array M (rounded to float32), e.g. rdct_matrix(),
  walsh_matrix() or one of your own. A row pass over every 8-sample run of
  every row, then a column pass, in the engine's float arithmetic (the fast
  path gives the same bits). Returns new planes; runs without the GIL.)doc");

  // These four filters have the same signature, with a range of planes, and so share one wrapper;
  // only the name, the function and the text differ.
  bindPlaneFilter(m, "smooth_block_edges", smoothBlockEdges,
                  R"doc(The engine's smoothBlockEdges: the decoder's limited smoothing beside block edges.

The five-point filter (-3, 12, 17, 12, -3) / 35 at the first and the last
sample of every 8-sample block along rows, then columns, of the width x
height area (default: the whole array) of planes first_plane .. end_plane - 1
(default: all), each change of 20 or more refused; samples beyond the area
count as 0. planes: float32 (components, rows, columns) holding whole 8x8
blocks of the area. Returns new planes.)doc");
  bindPlaneFilter(m, "smooth_inner_block_edges", smoothInnerBlockEdges,
                  R"doc(The engine's smoothInnerBlockEdges: smooth_block_edges at inner block boundaries only.

The same limited five-point filter on the two samples each side of every
boundary between two blocks inside the width x height area, working in the
planes themselves (no zero frame around the picture). Returns new planes.)doc");
  bindPlaneFilter(m, "blur_block_edges", blurBlockEdges,
                  R"doc(The engine's blurBlockEdges: (1, 2, 1) / 4 at the first and last sample of every block.

Rows then columns of the width x height area of planes first_plane ..
end_plane - 1, samples beyond the area counting as 0; the limit rule applies
to the truncated candidate. Returns new planes.)doc");
  bindPlaneFilter(m, "blur_planes", blurPlanes,
                  R"doc(The engine's blurPlanes: (1, 2, 1) / 4 at every sample, without a limit.

Rows then columns of the width x height area of planes first_plane ..
end_plane - 1, samples beyond the area counting as 0. Returns new planes.)doc");

  // Bound by hand because smoothPlanes takes no plane range, so the shared wrapper does not fit;
  // for the same reason exactly three planes are required.
  m.def(
      "smooth_planes",
      [](const py::array& planes, std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
        checkedArray<float>(planes, "planes");
        const PlaneArea area = checkedArea(planes, "planes", 3, 3, width, height);
        std::array<Plane, 3> p = planesOf(planes, area.shape);
        withoutGil([&] { smoothPlanes(p, area.width, area.height); });
        return arrayOf(p, area.shape);
      },
      py::arg("planes"), py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(),
      R"doc(The engine's smoothPlanes: the limited five-point filter at every sample of three planes.

(-3, 12, 17, 12, -3) / 35 along rows, then columns, of the width x height area
(default: the whole array), each change of 20 or more refused, samples
beyond the area counting as 0. Returns new planes.)doc");

  using Resampling = void (*)(std::array<Plane, 3>&, std::array<int, 3>&, std::array<int, 3>&, int);
  // One row of the table below. The three resamplings differ only in the sizes planes 1 and 2 have
  // on entry, so a flag is enough for one wrapper to serve them all.
  struct ResamplingEntry {
    const char* name;
    Resampling function;
    bool halved;  // planes 1 and 2 are half size on entry
    const char* doc;
  };
  static const ResamplingEntry resamplings[] = {
      {"downsample_planes", downsamplePlanes, false,
       R"doc(The engine's downsamplePlanes: planes 1 and 2 halved by 2 x 2 averaging.

planes: float32 (3, rows, columns) holding whole 8x8 blocks of the width x
height picture (default: the whole array). Plane 0 stays as it is; planes 1
and 2 become (width + 1) // 2 x (height + 1) // 2, kept at the top left of
their full-size storage and padded again to whole blocks. Returns new planes
of the same shape.)doc"},
      {"upsample_planes_by_copy", upsamplePlanesByCopy, true,
       R"doc(The engine's upsamplePlanesByCopy: planes 1 and 2 back to full size by replication.

planes: as downsample_planes leaves them, for a width x height plane 0.
Sample (y, x) of planes 1 and 2 becomes half-size sample (y // 2, x // 2).
Returns new planes.)doc"},
      {"upsample_planes_by_interpolation", upsamplePlanesByInterpolation, true,
       R"doc(The engine's upsamplePlanesByInterpolation: planes 1 and 2 back to full size.

planes: as downsample_planes leaves them, for a width x height plane 0.
Half-size samples go to the even positions and the samples between are the
means of their two neighbours, rows then columns; the last one or two columns
and rows repeat the nearest filled sample. Returns new planes.)doc"},
  };
  for (const ResamplingEntry& entry : resamplings) {
    m.def(
        entry.name,
        [entry](const py::array& planes, std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
          checkedArray<float>(planes, "planes");
          // width and height are those of plane 0 in both directions; an upsampling must be given
          // the full size and not the halved one.
          const PlaneArea area = checkedArea(planes, "planes", 3, 3, width, height);
          std::array<Plane, 3> p = planesOf(planes, area.shape);
          // Rounds up, so an odd last column keeps its half-size sample: a width of 13 gives (13 +
          // 1) / 2 = 7. Downsampling enters with three equal sizes.
          const int halfWidth = entry.halved ? (area.width + 1) / 2 : area.width;
          const int halfHeight = entry.halved ? (area.height + 1) / 2 : area.height;
          // Passed by non-const reference, so the engine can change them. They are local to the
          // call and not returned, which is why Python passes width and height again when it
          // upsamples.
          std::array<int, 3> widths = {area.width, halfWidth, halfWidth};
          std::array<int, 3> heights = {area.height, halfHeight, halfHeight};
          withoutGil([&] { entry.function(p, widths, heights, 3); });
          // The input's shape is kept, so half-size planes come back inside full-size storage and
          // the array can go straight to an upsampling.
          return arrayOf(p, area.shape);
        },
        py::arg("planes"), py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(), entry.doc);
  }

  m.def(
      "psnr_planes",
      [](const py::array& a, const py::array& b, std::optional<std::int64_t> width,
         std::optional<std::int64_t> height) {
        checkedArray<float>(a, "a");
        checkedArray<float>(b, "b");
        const PlaneArrayShape sa = checkedPlanes(a, "a", 1, 3);
        const PlaneArrayShape sb = checkedPlanes(b, "b", 1, 3);
        if (sa.components != sb.components || sa.rows != sb.rows || sa.columns != sb.columns)
          throw ArgumentFailure("a and b: planes of different shapes, " + shapeText(a) + " and " + shapeText(b));
        const std::int64_t w = width.value_or(sa.columns), h = height.value_or(sa.rows);
        if (w < 0 || h < 0 || w > sa.columns || h > sa.rows)
          throw ArgumentFailure("width and height: must lie within the planes, " + shapeText(a));
        const std::array<Plane, 3> pa = planesOf(a, sa);
        const std::array<Plane, 3> pb = planesOf(b, sb);
        const auto values = withoutGil(
            [&] { return psnrValues(pa, pb, sizes(static_cast<int>(w)), sizes(static_cast<int>(h)), sa.components); });
        py::list result;
        for (int p = 0; p < sa.components; ++p) result.append(longDouble(values[p]));
        return py::tuple(result);
      },
      py::arg("a"), py::arg("b"), py::kw_only(), py::arg("width") = py::none(), py::arg("height") = py::none(),
      R"doc(The engine's psnrValues: the PSNR of each plane of two plane arrays, in dB.

a, b: float32 arrays of the same shape (components, rows, columns), 1 to 3
components; width x height (default: the whole array) is the area compared.
10 * log10(255^2 / mse) per component in extended precision, returned as a
tuple of numpy.longdouble (the engine's values to the last bit); identical
components and an empty area give inf.)doc");
}

}  // namespace brenvik::python
