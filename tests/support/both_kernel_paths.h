// Runs every test of a suite once on the plain kernel path and once on the
// fast one, so that exact expectations hold for both:
//
//   class MySuite : public brenvik::testing::BothKernelPaths {};
//   BRENVIK_ON_BOTH_KERNEL_PATHS(MySuite);
//   TEST_P(MySuite, Something) { ... }
//
// On a CPU without the fast kernels both runs take the plain path.
#pragma once

#include "support/fast_path_support.h"

#include <brenvik/kernel_path.h>

#include <gtest/gtest.h>

#include <string>

namespace brenvik::testing {

class BothKernelPaths : public ::testing::TestWithParam<KernelPath> {
 private:
  KernelPathScope path_{GetParam()};
};

inline std::string kernelPathName(const ::testing::TestParamInfo<KernelPath>& info) {
  return info.param == KernelPath::plain ? "plain" : "fast";
}

}  // namespace brenvik::testing

#define BRENVIK_ON_BOTH_KERNEL_PATHS(suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(KernelPath, suite,                                                            \
                           ::testing::Values(::brenvik::KernelPath::plain, ::brenvik::KernelPath::fast), \
                           ::brenvik::testing::kernelPathName)
