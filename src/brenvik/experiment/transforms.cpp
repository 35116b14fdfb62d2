/*
 * Makes pairs of 8x8 forward and inverse matrices, from a fixed set of names or from the numbers
 * in a text file, and measures how far a product is from the unit matrix. Each route fills a local
 * pair and assigns it to the caller's only on success. A file passes from readTransformFile, which
 * bounds its bytes, to parseTransformText, which collects the numbers, takes or computes the
 * inverse and accepts the pair only if its product is close enough to the unit matrix. Failures
 * come back as a value that transformFileErrorMessage turns into text; named matrices do not go
 * through that test.
 */
#include <brenvik/experiment/transforms.h>

#include <brenvik/design/basis_functions.h>
#include <brenvik/design/binomial_matrix.h>
#include <brenvik/design/matrix_inversion.h>
#include <brenvik/design/orthonormalisation.h>
#include <brenvik/extended.h>
#include <brenvik/transform/rdct_matrix.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace brenvik {

namespace {

constexpr Extended pi = 3.141592653589793238462643383279502884L;

// Sample j of basis function i into column i of an extended matrix, the
// columns orthonormalised; forward row i is column i, the inverse is the
// forward matrix's transpose.
template <typename Sample>
void orthonormalFamily(Sample sample, TransformPair& pair) {
  ExtendedBlockMatrix columns;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) columns[8 * j + i] = sample(i, j);
  ExtendedBlockMatrix q;
  orthonormaliseColumns8Repeated(columns, q);
  // Sample j of function i sits at q[8 * j + i]: for i = 2, j = 5, q[42] goes to forward[21] and
  // inverse[42]. Both get the same rounded float, so the inverse is the exact transpose of the
  // stored forward matrix.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const float entry = static_cast<float>(q[8 * j + i]);
      pair.forward[8 * i + j] = entry;
      pair.inverse[8 * j + i] = entry;
    }
}

// The caller must pass a matrix whose square is the unit matrix up to rounding; it is stored
// without a test.
void selfInverse(const BlockMatrix& m, TransformPair& pair) {
  pair.forward = m;
  pair.inverse = m;
}

// The inverse by bordering in extended precision, rounded to float; false
// when a result is not finite (a zero pivot).
bool invertedMatrix(const BlockMatrix& forward, BlockMatrix& inverse) {
  ExtendedBlockMatrix a;
  for (int k = 0; k < 64; ++k) a[k] = forward[k];
  ExtendedBlockMatrix b;
  invertMatrix8Extended(a, b);
  for (int k = 0; k < 64; ++k) {
    if (!std::isfinite(b[k])) return false;
    inverse[k] = static_cast<float>(b[k]);
    // A finite extended value can still be too large for a float, such as 1e39, so the rounded
    // entry is tested as well. On false the inverse is partly written, and the caller drops it.
    if (!std::isfinite(inverse[k])) return false;
  }
  return true;
}

// Bounds the largest error of one entry of the product. With entries up to 1 in size, rounding the
// inverse to float adds well under 1e-6 over eight products; large entries can add more.
constexpr double identityTolerance = 1e-5;

// A word of the file as a message shows it: bytes outside printable ASCII
// as \xNN, and at most 40 of them, so that a binary file given by mistake
// puts no control byte on the terminal.
std::string shownWord(const std::string& word) {
  std::string shown;
  for (std::size_t i = 0; i < word.size() && i < 40; ++i) {
    // Plain char may be signed, and byte 0xe9 would then reach %02x as a negative int and print as
    // ffffffe9.
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      // Backslash, x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  // The limit counts bytes of the word, not characters shown: 40 control bytes give 160 characters
  // before the dots.
  return word.size() > 40 ? shown + "..." : shown;
}

}  // namespace

// namedTransform compares names itself and does not read this list, so a new family needs both an
// entry here and a branch there.
const std::vector<std::string>& transformNames() {
  static const std::vector<std::string> names = {"rdct",      "walsh",    "haar",    "chebyshev",
                                                 "cospacket", "binomial", "identity"};
  return names;
}

bool namedTransform(const std::string& name, TransformPair& pair) {
  TransformPair made;
  made.name = name;
  if (name == "rdct") {
    BlockMatrix m;
    computeRdctMatrix(m);
    selfInverse(m, made);
  } else if (name == "walsh") {
    BlockMatrix m;
    buildWalshMatrix(m);
    selfInverse(m, made);
  } else if (name == "haar") {
    // haarValue numbers its functions from 1, hence i + 1. The points run from 0.0625 to 0.9375
    // and keep clear of the jumps, which lie at multiples of 1/8.
    orthonormalFamily([](int i, int j) { return haarValue(i + 1, (j + 0.5) / 8.0); }, made);
  } else if (name == "chebyshev") {
    orthonormalFamily(
        [](int i, int j) { return chebyshevValue(i, static_cast<float>(std::cos(pi * (2 * j + 1) / 16))); }, made);
  } else if (name == "cospacket") {
    orthonormalFamily([](int i, int j) { return dyadicCosPacketValue(i, static_cast<float>((j + 0.5L) * pi / 8)); },
                      made);
  } else if (name == "binomial") {
    IntegerBlockMatrix b;
    buildBinomialMatrix8(b);
    BlockMatrix m;
    // The factor enters the square twice, and 128 / 128 = 1. It stays extended so that each entry
    // is rounded once.
    const Extended scale = 1 / std::sqrt(128.0L);
    for (int k = 0; k < 64; ++k) m[k] = static_cast<float>(b[k] * scale);
    selfInverse(m, made);
  } else if (name == "identity") {
    BlockMatrix m{};
    for (int i = 0; i < 8; ++i) m[8 * i + i] = 1.0f;
    selfInverse(m, made);
  } else {
    return false;
  }
  pair = made;
  return true;
}

std::string transformFileErrorMessage(const TransformFileFailure& failure) {
  const auto deviation = [&failure] {
    char number[32];
    std::snprintf(number, sizeof number, "%.3g", failure.deviation);
    return std::string(number);
  };
  // Built for every error, but used only by the two that carry a line and a word.
  const std::string line = "line " + std::to_string(failure.line) + ": '" + shownWord(failure.word) + "'";
  switch (failure.error) {
    case TransformFileError::none: return "no error";
    case TransformFileError::cannotRead: return std::string("cannot read: ") + std::strerror(failure.osError);
    case TransformFileError::tooLong:
      return "longer than the " + std::to_string(matrixFileLimit / 1024) + " KiB a matrix file may have";
    case TransformFileError::notANumber: return line + " is not a number";
    case TransformFileError::notAFiniteFloat: return line + " is not a finite float";
    case TransformFileError::wrongCount: return "expected 64 or 128 numbers, found " + std::to_string(failure.count);
    case TransformFileError::cannotInvert:
      return "matrix cannot be inverted (singular, or a leading principal minor is zero: give the inverse as 64 "
             "more numbers)";
    case TransformFileError::notTheInverse:
      return "the second matrix is not the inverse of the first (largest |F G - I| is " + deviation() + ")";
    case TransformFileError::nearlySingular:
      return "matrix is singular or nearly so (largest |F F^-1 - I| is " + deviation() + ")";
  }
  return "unknown error";
}

// The name already in the pair is kept, so readTransformFile sets it before calling.
TransformFileFailure parseTransformText(const std::string& text, TransformPair& pair) {
  std::vector<double> numbers;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    line = line.substr(0, line.find('#'));
    // Separators become blanks, so a run of them counts as one: "1,,2" is two numbers, with no
    // empty field between.
    for (char& c : line)
      if (c == ',' || c == ';' || c == '\t' || c == '\r') c = ' ';
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      char* end = nullptr;
      errno = 0;
      const double value = std::strtod(word.c_str(), &end);
      // The whole word must be used up, so "1.5x" is refused. The 0 fills osError, which stands
      // before line in the struct.
      if (end == word.c_str() || *end != '\0') return {TransformFileError::notANumber, 0, lineNumber, word};
      // strtod accepts "nan" and "inf", which are stopped here, as is 1e39, finite as a double but
      // not as a float.
      if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value)))
        return {TransformFileError::notAFiniteFloat, 0, lineNumber, word};
      numbers.push_back(value);
    }
  }
  // Counted after the whole text is read, so a bad word anywhere is reported before a wrong count.
  if (numbers.size() != 64 && numbers.size() != 128) {
    TransformFileFailure failure{TransformFileError::wrongCount};
    failure.count = numbers.size();
    return failure;
  }
  TransformPair made;
  made.name = pair.name;
  for (int k = 0; k < 64; ++k) made.forward[k] = static_cast<float>(numbers[k]);
  if (numbers.size() == 128) {
    for (int k = 0; k < 64; ++k) made.inverse[k] = static_cast<float>(numbers[64 + k]);
  } else if (!invertedMatrix(made.forward, made.inverse)) {
    return {TransformFileError::cannotInvert};
  }
  // Measured on the rounded floats, the values that the pair will hold.
  const double deviation = largestDeviationFromIdentity(made.forward, made.inverse);
  // The negated comparison also refuses NaN, for which deviation > identityTolerance would be
  // false.
  if (!(deviation <= identityTolerance)) {
    TransformFileFailure failure{numbers.size() == 128 ? TransformFileError::notTheInverse
                                                       : TransformFileError::nearlySingular};
    failure.deviation = deviation;
    return failure;
  }
  pair = made;
  return {};
}

TransformFileFailure readTransformFile(const std::string& path, TransformPair& pair) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return {TransformFileError::cannotRead, errno};
  // One byte past the limit tells a file that is too long.
  std::string text(matrixFileLimit + 1, '\0');
  std::size_t got = 0;
  // read may return fewer bytes than asked, so it is repeated until the end of the file or a full
  // buffer.
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may change errno.
      const int reason = errno;
      ::close(fd);
      return {TransformFileError::cannotRead, reason};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > matrixFileLimit) return {TransformFileError::tooLong};
  text.resize(got);
  TransformPair made;
  // Only the last extension goes: "a/dct.v2.txt" gives "dct.v2".
  made.name = std::filesystem::path(path).stem().string();
  TransformFileFailure failure = parseTransformText(text, made);
  if (failure.error == TransformFileError::none) pair = made;
  return failure;
}

double largestDeviationFromIdentity(const BlockMatrix& a, const BlockMatrix& b) {
  double largest = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      Extended sum = 0;
      // The cast makes the whole product extended. Two 24-bit significands need at most 48 bits,
      // so each product is exact and only the sum rounds.
      for (int k = 0; k < 8; ++k) sum += static_cast<Extended>(a[8 * i + k]) * b[8 * k + j];
      const double deviation = static_cast<double>(std::fabs(sum - (i == j ? 1 : 0)));
      // NaN would fail the comparison below and be passed over, so it is returned at once for the
      // caller to refuse.
      if (std::isnan(deviation)) return deviation;
      if (deviation > largest) largest = deviation;
    }
  return largest;
}

double largestDeviationFromOrthogonal(const BlockMatrix& a) {
  BlockMatrix transposed;
  transpose8(a, transposed);
  // Entry (i, j) of this product is the dot product of rows i and j, so the result covers both the
  // rows' lengths and their angles.
  return largestDeviationFromIdentity(a, transposed);
}

}  // namespace brenvik
