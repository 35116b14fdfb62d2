// The coding settings of the Python arguments transform, step and filter.
#pragma once

#include <brenvik/coder/coding.h>

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace brenvik::python {

// transform: a name of transformNames(), an (8, 8) forward matrix (its inverse by
// invertMatrix8Extended, rounded to float), or a pair (forward, inverse).
// step: finite and positive once rounded to float. filter: "edges", "inner"
// or "none". ValueError or TypeError naming the argument otherwise.
CodingSettings codingSettings(pybind11::handle transform, double step, const std::string& filter);

EdgeFilter edgeFilterOf(const std::string& filter);

// zstd: None (no entropy stage) or a zstd level within zstd's range.
std::optional<int> zstdLevelOf(pybind11::handle zstd);

// The entropy stage of encode, decode and encode_file: None, "ac" or "zstd"
// (at the zstd level given, else 19). Returns true for "ac"; sets `level`
// for zstd. "ac" with a zstd level is a ValueError.
bool entropyStageOf(pybind11::handle entropy, std::optional<int>& level);

}  // namespace brenvik::python
