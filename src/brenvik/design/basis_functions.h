// Basis-function families for designing 8x8 transform matrices: signs,
// Rademacher and Walsh functions (with the sampled 8x8 Walsh matrix), the Haar
// system, cosine and sine packets with a dyadic and a triangular numbering,
// Chebyshev polynomials, three normalisation weights and two powers.
//
// Every function is pure: no state, no allocation, no printing. Arithmetic is
// extended precision unless a width is named; pi is the double
// 3.141592653589793 used as an operand of extended arithmetic.
//
// Domains. No argument is checked. Haar indices count from 1 and haarLevel /
// haarPosition expect arguments above 1; packet indices count from 0;
// chebyshevValue expects -1 <= x <= 1. Outside these limits a function
// returns whatever the mathematics library gives (for instance haarLevel(1)
// is -infinity, chebyshevValue(n, 2) is not a number); the library may raise
// the corresponding floating-point flags, and traps stay as the caller set
// them. Integer steps wrap to 32 bits instead of overflowing, and a
// non-finite value that must become an int becomes INT_MIN (the x86
// conversion's result), so no argument leads to undefined behaviour.
#pragma once

#include <brenvik/extended.h>
#include <brenvik/transform/block_matrix.h>

namespace brenvik {

// 1 when a > 0, else -1 (so 0 gives -1).
int integerSign(int a);
// 1 when x > 0, 0 when x == 0 (either zero), -1 when x < 0 or x is NaN.
int floatSign(float x);

// Rademacher function r_k: the sign of sin(2^(k+1) * pi * x). The power is
// the double pow(2, k + 1), the product is formed in extended precision and
// rounded to double, and the double sine is rounded to float before its sign
// is taken. For 0 < x < 1: +1 where frac(2^k x) is in (0, 1/2), -1 where it
// is in (1/2, 1); 0 at x = 0.
int rademacherValue(int k, float x);
// Walsh function n in Paley order: the product of r_i over the 1 bits i of n.
// n <= 0 gives 1.
int walshValue(int n, float x);
// matrix(i, j) = walshValue(i, x_j) / sqrt(8), rounded to float, with x_j =
// (j + 1) * 0.12499843751953100586 rounded to float: a point just left of the
// right end of the j-th eighth of [0, 1), never on a jump. Every entry is
// +-0.35355338; the matrix is symmetric and orthogonal.
void buildWalshMatrix(BlockMatrix& matrix);

// floor(log2(x - 1)) in double, for x > 1: the level k of the Haar index
// x = 2^k + m (1 <= m <= 2^k). For an integer n >= 2 it is exactly the
// position of the highest 1 bit of n - 1.
double haarLevel(double x);
// x - 2^haarLevel(x) in extended precision: the position m of a Haar index.
Extended haarPosition(double x);
// Haar function n on [0, 1]. n = 1: 1 on [0, 1], 0 elsewhere. n = 2^k + m:
// +sqrt(2^k) on [(m-1)/2^k, (2m-1)/2^(k+1)), -sqrt(2^k) on
// [(2m-1)/2^(k+1), m/2^k], 0 elsewhere and for a NaN x. The bounds are
// dyadic and compared exactly; the midpoint and right end are negative.
Extended haarValue(int n, double x);

// 2 - delta(index, 0) - delta(index, size - 1) * ((size - 1) % 2): 1 at index
// 0; at index size - 1, 1 for an even size and 2 for an odd one (size 1 gives
// 1); 2 elsewhere.
Extended boundaryWeight(int size, int index);

// Cosine and sine packets of interval m and frequency n: the function of n*x
// (n*x formed in extended precision, rounded to double, double cos or sin)
// inside [lo, hi) and 0 outside or for a NaN x; n = 0 gives 1 for every m and
// x. lo and hi are m*pi/n and (m+1)*pi/n for the half packet, 2m*pi/n and
// (2m+2)*pi/n for the full packets, formed in extended precision.
Extended cosPacketValue(int m, int n, float x);
Extended fullCosPacketValue(int m, int n, float x);
Extended fullSinPacketValue(int m, int n, float x);

// Dyadic numbering: index 0 is the constant 1; index = 2^k + m with
// 0 <= m < 2^k gives cosPacketValue(m, 2^k, x). A negative index, having no
// highest bit, gives the constant 1 as well.
Extended dyadicCosPacketValue(int index, float x);

// Triangular numbering: c = ceil((sqrt(8 index + 1) - 1) / 2) (double root,
// extended halving rounded to double), m = index - c(c-1)/2 - 1 for c > 0
// (index - c(c-1)/2 otherwise); the packet (m, c). Indices c(c-1)/2 + 1 to
// c(c+1)/2 give m = 0 to c - 1 at frequency c; index 0 the constant 1.
Extended triangularCosPacketValue(int index, float x);
Extended triangularFullCosPacketValue(int index, float x);
Extended triangularFullSinPacketValue(int index, float x);

// cos(n * arccos(x)) in extended precision: T_n(x) for -1 <= x <= 1.
Extended chebyshevValue(int n, float x);

// 1 / sqrt(2) for index 0, 1 otherwise.
Extended dctWeight(int index);
// w^exponent by the extended power function, w = (2 - delta(index, 0) -
// delta(index, 7)) / sqrt(14), the RDCT matrix's weight on column index. An
// exponent of 0 or NaN gives 1.
Extended rdctWeightPower(float exponent, int index);

// x^count by count float multiplications r = x * r, each rounded to float;
// count <= 0 gives 1.
float integerPower(float x, int count);
// base^exponent by the extended power function, rounded to float, with a cap:
// an exponent of 0 or NaN gives 1; base > 1.2 (the double) with exponent > 50
// gives 256; and 256 when the power or its rounding to float is infinite or
// not a number (overflow, a negative base with a fractional exponent, zero to
// a negative power); a power that underflows rounds to a subnormal or 0 as
// usual. The power runs with floating-point traps held and the
// caller's floating-point environment (flags and trap mask) is restored
// exactly afterwards, so a failure inside never reaches the caller.
float cappedPower(float base, float exponent);

}  // namespace brenvik
