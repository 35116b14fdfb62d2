/*
 * Turns the Python arguments that describe a coding into C++ values, and refuses bad ones with a
 * message that starts with the argument's name. codingSettings settles the transform first, then
 * the step and the filter. The zstd and entropy arguments are read apart from it and in that
 * order, because the entropy choice may supply or forbid a level. The functions that take Python
 * handles inspect live objects, so the caller must hold the GIL.
 */
#include "coding_settings.h"

#include "support.h"

#include <brenvik/design/matrix_inversion.h>
#include <brenvik/experiment/transforms.h>
#include <brenvik/experiment/zstd_stage.h>

#include <cmath>

namespace brenvik::python {

namespace {

// Entries are stored row by row: index 10 is reported as entry (1, 2), from 10 / 8 and 10 % 8.
BlockMatrix blockMatrix(py::handle object, const char* name) {
  const std::vector<float> entries = realMatrix<float>(object, name, 8, 8);
  BlockMatrix m;
  for (int i = 0; i < 64; ++i) {
    if (!std::isfinite(entries[i]))
      throw ArgumentFailure(std::string(name) + ": entry (" + std::to_string(i / 8) + ", " + std::to_string(i % 8) +
                            ") is not a finite float32");
    m[i] = entries[i];
  }
  return m;
}

// The inverse by bordering in extended precision, rounded to float; refused
// when a pivot vanishes or an entry does not fit a float.
BlockMatrix inverseOf(const BlockMatrix& forward) {
  ExtendedBlockMatrix a, inverse;
  for (int i = 0; i < 64; ++i) a[i] = forward[i];
  invertMatrix8Extended(a, inverse);
  BlockMatrix result;
  for (int i = 0; i < 64; ++i) {
    result[i] = static_cast<float>(inverse[i]);
    // Bordering works through the leading minors, so a matrix with 0 in its top left corner is
    // refused even if it has an inverse. Such a matrix has to come as a pair.
    if (!std::isfinite(result[i]))
      throw ArgumentFailure(
          "transform: the matrix cannot be inverted by bordering (a leading minor is zero); "
          "pass the pair (forward, inverse)");
  }
  return result;
}

}  // namespace

EdgeFilter edgeFilterOf(const std::string& filter) {
  EdgeFilter named;
  if (!edgeFilterNamed(filter, named))
    throw ArgumentFailure("filter: expected \"edges\", \"inner\" or \"none\", got \"" + filter + "\"");
  return named;
}

CodingSettings codingSettings(py::handle transform, double step, const std::string& filter) {
  CodingSettings settings;
  if (py::isinstance<py::str>(transform)) {
    const std::string name = transform.cast<std::string>();
    TransformPair pair;
    if (!namedTransform(name, pair)) {
      std::string known;
      for (const std::string& n : transformNames()) known += (known.empty() ? "" : ", ") + n;
      throw ArgumentFailure("transform: unknown transform \"" + name + "\" (known: " + known + ")");
    }
    settings.forward = pair.forward;
    settings.inverse = pair.inverse;
  } else if (py::isinstance<py::tuple>(transform) || py::isinstance<py::list>(transform)) {
    // Each tuple or list is read as a pair, so a single matrix written as a list of eight rows
    // fails the size test; it must be passed as an array.
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(transform);
    if (pair.size() != 2) throw ArgumentFailure("transform: expected a name, a matrix or a pair (forward, inverse)");
    settings.forward = blockMatrix(pair[0], "transform[0]");
    settings.inverse = blockMatrix(pair[1], "transform[1]");
  } else {
    settings.forward = blockMatrix(transform, "transform");
    settings.inverse = inverseOf(settings.forward);
  }
  // The test is made on the rounded value: 1e-50 is positive as a double but becomes 0 as a float,
  // and is refused.
  const float rounded = static_cast<float>(step);
  if (!(std::isfinite(rounded) && rounded > 0.0f))
    throw ArgumentFailure("step: expected a finite positive float32, got " + std::to_string(step));
  settings.step = rounded;
  settings.filter = edgeFilterOf(filter);
  return settings;
}

std::optional<int> zstdLevelOf(py::handle zstd) {
  if (zstd.is_none()) return std::nullopt;
  if (py::isinstance<py::bool_>(zstd) || !py::isinstance<py::int_>(zstd))
    throw ArgumentTypeFailure("zstd: expected None or a zstd level (int)");
  // Any int, also one past 64 bits, is a level in range or a ValueError.
  int overflow = 0;
  const long long level = PyLong_AsLongLongAndOverflow(zstd.ptr(), &overflow);
  if (overflow != 0 || level < zstdMinimumLevel() || level > zstdMaximumLevel())
    throw ArgumentFailure("zstd: level " + py::str(zstd).cast<std::string>() + " is outside " +
                          std::to_string(zstdMinimumLevel()) + ".." + std::to_string(zstdMaximumLevel()));
  return static_cast<int>(level);
}

// Returns true only for "ac". For "zstd" it returns false and works through the level instead: a
// missing one becomes 19, while a given 5 stays 5. With None the level is left as zstdLevelOf gave
// it.
bool entropyStageOf(py::handle entropy, std::optional<int>& level) {
  if (entropy.is_none()) return false;
  if (!py::isinstance<py::str>(entropy)) throw ArgumentTypeFailure("entropy: expected None, \"ac\" or \"zstd\"");
  const std::string name = entropy.cast<std::string>();
  if (name == "zstd") {
    if (!level) level = 19;
    return false;
  }
  if (name != "ac") throw ArgumentFailure("entropy: expected None, \"ac\" or \"zstd\", got \"" + name + "\"");
  if (level) throw ArgumentFailure("entropy: \"ac\" and a zstd level exclude each other");
  return true;
}

}  // namespace brenvik::python
