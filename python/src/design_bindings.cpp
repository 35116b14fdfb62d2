// The transform design tools: basis functions vectorised over numpy arrays
// (numpy broadcasting over every argument), the 8x8 matrices, inversion and
// orthonormalisation returning new arrays, and the nine-point transform.
// Values the engine forms in extended precision come back as
// numpy.longdouble, exactly.
#include "bindings.h"
#include "support.h"

#include <brenvik/coder/coding.h>
#include <brenvik/design/design.h>
#include <brenvik/transform/nine_point_transform.h>
#include <brenvik/transform/rdct_matrix.h>

namespace brenvik::python {

namespace {

// Exposes the design functions in two ways. Scalar functions are wrapped by py::vectorize, which
// converts each argument to the C++ parameter type, broadcasts the arrays and calls the function
// once per element. Matrix functions copy their input through a shape-checked conversion into a
// fixed-size buffer, let the engine fill a second buffer and copy that into a new numpy array, so
// the caller's array is not modified. Extended-precision matrices pass through extendedMatrixOf on
// the way in and extendedMatrixArray on the way out, while float ones leave through
// blockMatrixArray.
py::array_t<long double> extendedMatrixArray(const ExtendedBlockMatrix& m) {
  py::array_t<long double> a({8, 8});
  std::copy(m.begin(), m.end(), a.mutable_data());
  return a;
}

// The copy into m has no bounds check of its own; it relies on realMatrix being asked for exactly
// 8 by 8 values. The name is handed on to realMatrix to identify the argument.
ExtendedBlockMatrix extendedMatrixOf(py::object object, const char* name) {
  const std::vector<long double> values = realMatrix<long double>(object, name, 8, 8);
  ExtendedBlockMatrix m;
  std::copy(values.begin(), values.end(), m.begin());
  return m;
}

}  // namespace

void bindDesign(py::module_& m) {
  // Signs and the Walsh family.
  m.def("integer_sign", py::vectorize(integerSign), py::arg("a"),
        "integerSign, elementwise: 1 where a > 0, else -1 (so 0 gives -1). a: int32 values.");
  // The conversion to float32 happens before the sign is taken. A float64 value of 1e-50 is below
  // the smallest float32 and becomes 0, so the result is 0 and not 1.
  m.def("float_sign", py::vectorize(floatSign), py::arg("x"),
        "floatSign, elementwise: 1 where x > 0, 0 for either zero, -1 where x < 0 or x is NaN (x as float32).");
  // With k of shape (8, 1) and x of shape (100,) the result has shape (8, 100), one function per
  // row. At x = 0.3 the fractions for k = 0, 1, 2 are 0.3, 0.6 and 0.2, giving 1, -1 and 1.
  m.def("rademacher_value", py::vectorize(rademacherValue), py::arg("k"), py::arg("x"),
        R"doc(rademacherValue, elementwise: the Rademacher function r_k(x), the sign of sin(2^(k+1) pi x).

For 0 < x < 1: +1 where frac(2^k x) is in (0, 1/2), -1 where it is in
(1/2, 1); 0 at x = 0. k and x broadcast; x is taken as float32. Returns int32.)doc");
  // At x = 0.3, n = 3 has bits 0 and 1 set and gives 1 * -1 = -1, while n = 5 has bits 0 and 2 set
  // and gives 1 * 1 = 1.
  m.def("walsh_value", py::vectorize(walshValue), py::arg("n"), py::arg("x"),
        R"doc(walshValue, elementwise: Walsh function n in Paley order at x.

The product of the Rademacher functions r_i over the 1 bits i of n (n <= 0
gives 1). n and x broadcast; x is taken as float32. Returns int32 (+1, -1 or 0).)doc");
  m.def(
      "walsh_matrix",
      [] {
        BlockMatrix w;
        buildWalshMatrix(w);
        return blockMatrixArray(w);
      },
      R"doc(buildWalshMatrix: the symmetric orthogonal 8x8 Walsh matrix, float32 (8, 8).

Entry (i, j) = walsh_value(i, x_j) / sqrt(8), x_j just left of the right end
of the j-th eighth of [0, 1); every entry is +-0.35355338.)doc");

  // The Haar system.
  m.def("haar_level", py::vectorize(haarLevel), py::arg("x"),
        "haarLevel, elementwise: floor(log2(x - 1)) for x > 1, the level k of the Haar index 2^k + m (float64).");
  // For x = 6 the level is floor(log2 5) = 2, so the position is 6 - 4 = 2. Positions therefore
  // count from 1 within a level, not from 0.
  m.def("haar_position", py::vectorize(haarPosition), py::arg("x"),
        "haarPosition, elementwise: x - 2^haar_level(x), the position m of a Haar index (numpy.longdouble).");
  // Function 6 has k = 2 and m = 2: it is 2 on [1/4, 3/8), -2 on [3/8, 1/2] and 0 elsewhere.
  m.def("haar_value", py::vectorize(haarValue), py::arg("n"), py::arg("x"),
        R"doc(haarValue, elementwise: Haar function n (numbered from 1) on [0, 1] at x.

n = 1: 1 on [0, 1]. n = 2^k + m: +sqrt(2^k) on [(m-1)/2^k, (2m-1)/2^(k+1)),
-sqrt(2^k) on [(2m-1)/2^(k+1), m/2^k], 0 elsewhere. x is float64; returns
numpy.longdouble.)doc");

  // Cosine and sine packets.
  m.def("cos_packet_value", py::vectorize(cosPacketValue), py::arg("m"), py::arg("n"), py::arg("x"),
        "cosPacketValue, elementwise: cos(n x) on its m-th half period [m pi/n, (m+1) pi/n), 0 elsewhere; n = 0 "
        "gives 1. x as float32; returns numpy.longdouble.");
  m.def("full_cos_packet_value", py::vectorize(fullCosPacketValue), py::arg("m"), py::arg("n"), py::arg("x"),
        "fullCosPacketValue, elementwise: cos(n x) on its m-th whole period [2m pi/n, (2m+2) pi/n), 0 elsewhere. "
        "x as float32; returns numpy.longdouble.");
  m.def("full_sin_packet_value", py::vectorize(fullSinPacketValue), py::arg("m"), py::arg("n"), py::arg("x"),
        "fullSinPacketValue, elementwise: sin(n x) on its m-th whole period [2m pi/n, (2m+2) pi/n), 0 elsewhere. "
        "x as float32; returns numpy.longdouble.");
  // Index 5 is 4 + 1, so it gives cos(4x) on [pi/4, pi/2) and 0 outside that interval.
  m.def("dyadic_cos_packet_value", py::vectorize(dyadicCosPacketValue), py::arg("index"), py::arg("x"),
        "dyadicCosPacketValue, elementwise: index 0 the constant 1, index 2^k + m (0 <= m < 2^k) "
        "cos_packet_value(m, 2^k, x). x as float32; returns numpy.longdouble.");
  // Frequency 3 owns the indices 4 to 6. Index 5 is therefore m = 1 and gives cos(3x) on [pi/3, 2
  // pi/3).
  m.def("triangular_cos_packet_value", py::vectorize(triangularCosPacketValue), py::arg("index"), py::arg("x"),
        "triangularCosPacketValue, elementwise: indices c(c-1)/2 + 1 .. c(c+1)/2 give the half packets m = 0 .. "
        "c-1 of frequency c; index 0 the constant 1. x as float32; returns numpy.longdouble.");
  // The numbering is the same as for the half packets but each interval is twice as long: index 5
  // gives cos(3x) on [2 pi/3, 4 pi/3).
  m.def("triangular_full_cos_packet_value", py::vectorize(triangularFullCosPacketValue), py::arg("index"), py::arg("x"),
        "triangularFullCosPacketValue, elementwise: full_cos_packet_value in the triangular numbering. x as "
        "float32; returns numpy.longdouble.");
  m.def("triangular_full_sin_packet_value", py::vectorize(triangularFullSinPacketValue), py::arg("index"), py::arg("x"),
        "triangularFullSinPacketValue, elementwise: full_sin_packet_value in the triangular numbering. x as "
        "float32; returns numpy.longdouble.");

  // Chebyshev polynomials, weights and powers.
  m.def("chebyshev_value", py::vectorize(chebyshevValue), py::arg("n"), py::arg("x"),
        R"doc(chebyshevValue, elementwise: T_n(x) = cos(n arccos x) in extended precision.

For -1 <= x <= 1 (outside, what the mathematics library gives: NaN). n and x
broadcast; x is taken as float32. Returns numpy.longdouble.)doc");
  m.def("dct_weight", py::vectorize(dctWeight), py::arg("index"),
        "dctWeight, elementwise: 1/sqrt(2) at index 0, 1 elsewhere (numpy.longdouble).");
  // The weight is 1/sqrt(14) at index 0 and 7 and 2/sqrt(14) between them, so exponent 2 gives
  // 1/14 at the ends and 4/14 inside.
  m.def("rdct_weight_power", py::vectorize(rdctWeightPower), py::arg("exponent"), py::arg("index"),
        "rdctWeightPower, elementwise: w^exponent, w = (2 - delta(index, 0) - delta(index, 7)) / sqrt(14), the "
        "RDCT matrix's column weight; exponent as float32 (0 or NaN gives 1). Returns numpy.longdouble.");
  // The last index is halved only for an even size: size 8, index 7 gives 2 - 1 = 1, but size 9,
  // index 8 gives 2 because (9 - 1) % 2 is 0.
  m.def("boundary_weight", py::vectorize(boundaryWeight), py::arg("size"), py::arg("index"),
        "boundaryWeight, elementwise: 2 - delta(index, 0) - delta(index, size - 1) * ((size - 1) % 2) "
        "(numpy.longdouble).");
  // Rounding after each multiplication means the result can differ in its last bits from a power
  // computed in one step.
  m.def("integer_power", py::vectorize(integerPower), py::arg("x"), py::arg("count"),
        "integerPower, elementwise: x^count by count float32 multiplications, each rounded; count <= 0 gives 1.");
  m.def("capped_power", py::vectorize(cappedPower), py::arg("base"), py::arg("exponent"),
        "cappedPower, elementwise: base^exponent rounded to float32, capped at 256 (base > 1.2 with exponent > "
        "50, and an infinite or NaN power); exponent 0 or NaN gives 1.");
  // The end columns give sqrt(14), about 3.742, and the inner ones half of that, about 1.871.
  m.def("rdct_weight", py::vectorize(rdctWeight), py::arg("a"),
        "rdctWeight, elementwise: sqrt(14) / (2 - delta(a, 0) - delta(a, 7)), 1 / c(a) of the RDCT matrix (float64).");

  // Matrices.
  m.def(
      "rdct_matrix", [] { return blockMatrixArray(withGil([] { return rdctCodingSettings().forward; })); },
      R"doc(The RDCT matrix, float32 (8, 8): the encoder's and decoder's block matrix.

Entry (i, j) = c(j) cos(pi i j / 7), c(0) = c(7) = 1/sqrt(14), c(1..6) =
2/sqrt(14): the type-I DCT of length 8 scaled to be its own inverse (M M = I
within 1e-7; neither symmetric nor orthogonal). Nothing is printed.)doc");
  // Row 0 is 1 7 21 35 35 21 7 1, and row 1 is 1 5 9 5 -5 -9 -5 -1.
  m.def(
      "binomial_matrix",
      [] {
        IntegerBlockMatrix b;
        buildBinomialMatrix8(b);
        py::array_t<std::int32_t> a({8, 8});
        std::copy(b.begin(), b.end(), a.mutable_data());
        return a;
      },
      R"doc(buildBinomialMatrix8: int32 (8, 8), row r the coefficients of (1 + z)^(7 - r) (1 - z)^r.

Its square is 128 I.)doc");
  m.def(
      "invert_matrix3",
      [](py::object a) {
        // This shape check is what guarantees nine entries, since invertMatrix3 receives bare
        // pointers without a length.
        const std::vector<float> entries = realMatrix<float>(a, "a", 3, 3);
        float inverse[9];
        invertMatrix3(entries.data(), inverse);
        py::array_t<float> result({3, 3});
        std::copy(inverse, inverse + 9, result.mutable_data());
        return result;
      },
      py::arg("a"),
      R"doc(invertMatrix3: the inverse of a 3x3 matrix by bordering, without pivoting, in float32.

a is rounded to float32. Returns a new (3, 3) float32 array. A zero leading
minor gives infinities or NaN (nothing is checked).)doc");
  m.def(
      "invert_matrix8",
      [](py::object a) {
        const ExtendedBlockMatrix matrix = extendedMatrixOf(a, "a");
        ExtendedBlockMatrix inverse;
        // Without pivoting, an invertible matrix can still fail. The unit matrix with its first
        // two rows swapped has 0 at (0, 0), a zero leading minor, and so gives infinities or NaN.
        invertMatrix8Extended(matrix, inverse);
        return extendedMatrixArray(inverse);
      },
      py::arg("a"),
      R"doc(invertMatrix8Extended: the inverse of an 8x8 matrix by bordering, in extended precision.

a: any real (8, 8) array, taken as numpy.longdouble. Returns a new (8, 8)
longdouble array. A zero leading minor gives infinities or NaN.)doc");
  m.def(
      "orthonormalise_columns",
      [](py::object a) {
        const std::vector<float> entries = realMatrix<float>(a, "a", 8, 8);
        BlockMatrix matrix, q;
        std::copy(entries.begin(), entries.end(), matrix.begin());
        // With a single pass, rounding errors leave nearly dependent columns noticeably short of
        // orthogonal; orthonormalise_columns_repeated is the variant for such input.
        orthonormaliseColumns8(matrix, q);
        return blockMatrixArray(q);
      },
      py::arg("a"),
      R"doc(orthonormaliseColumns8: classical Gram-Schmidt of the columns, one pass, in float32.

a is rounded to float32; returns a new (8, 8) float32 array. Dependent
columns give infinities or NaN.)doc");
  m.def(
      "orthonormalise_columns_extended",
      [](py::object a) {
        const ExtendedBlockMatrix matrix = extendedMatrixOf(a, "a");
        ExtendedBlockMatrix q;
        orthonormaliseColumns8Extended(matrix, q);
        return extendedMatrixArray(q);
      },
      py::arg("a"),
      R"doc(orthonormaliseColumns8Extended: classical Gram-Schmidt, one pass, in extended precision.

a: any real (8, 8) array; returns a new (8, 8) numpy.longdouble array.)doc");
  m.def(
      "orthonormalise_columns_repeated",
      [](py::object a) {
        const ExtendedBlockMatrix matrix = extendedMatrixOf(a, "a");
        ExtendedBlockMatrix q;
        // Starts at zero, so a column for which the engine records no pass reads as 0.
        int passes[8] = {};
        orthonormaliseColumns8Repeated(matrix, q, passes);
        return py::make_tuple(extendedMatrixArray(q), py::make_tuple(passes[0], passes[1], passes[2], passes[3],
                                                                     passes[4], passes[5], passes[6], passes[7]));
      },
      py::arg("a"),
      R"doc(orthonormaliseColumns8Repeated: Gram-Schmidt repeating each column's projection removal.

A column's passes stop when a pass removes less than 0.01, or after 8.
Returns (q, passes): a new (8, 8) numpy.longdouble array and the number of
passes each column took (0 for column 0, which is only normalised).)doc");

  m.def(
      "nine_point",
      [](py::array_t<float, py::array::c_style | py::array::forcecast> x) {
        // The dimension count is tested first because a zero-dimensional array has no last axis to
        // ask for. An empty array of shape (0, 9) passes and comes back empty.
        if (x.ndim() < 1 || x.shape(x.ndim() - 1) != 9)
          throw ArgumentFailure("x: expected shape (..., 9), got " + shapeText(x));
        // The transform overwrites its nine values, so it works on a copy: when x is already a
        // contiguous float32 array, the parameter is the caller's own array and not a converted
        // one.
        py::array_t<float> y(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
        std::copy(x.data(), x.data() + x.size(), y.mutable_data());
        withGil([&] {
          // In C order the last axis is contiguous, so each run of nine floats is one vector.
          // Shape (2, 3, 9) has 54 floats and gives six transforms, starting at 0, 9, 18, 27, 36
          // and 45.
          for (py::ssize_t i = 0; i < y.size(); i += 9) ninePointTransform(y.mutable_data() + i);
        });
        return y;
      },
      py::arg("x"),
      R"doc(ninePointTransform: the self-inverse DCT-I of length 9, scaled by 1/2, on the last axis.

y[k] = 1/2 sum_n w(n) x[n] cos(pi n k / 8), w(0) = w(8) = 1/2, by the
engine's butterfly with five cached cosine constants. x: an array of shape
(..., 9), taken as float32; returns a new float32 array of that shape.)doc");
}

}  // namespace brenvik::python
