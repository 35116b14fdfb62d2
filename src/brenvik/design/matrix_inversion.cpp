#include <brenvik/design/matrix_inversion.h>

namespace brenvik {

namespace {

// Bordering for an N x N matrix whose stored values are of type T: every
// operation is formed in extended precision and its result rounded to T where
// it is stored (a no-op for T = Extended).
// Step n reads only row n and column n of a, all before it writes them, and
// no later step reads them again, so b may be the same array as a.
template <typename T, int N>
void invertByBordering(const T* a, T* b) {
  auto at = [](const T* m, int i, int j) -> const T& { return m[N * i + j]; };
  auto set = [b](int i, int j, Extended value) { b[N * i + j] = static_cast<T>(value); };

  set(0, 0, 1 / static_cast<Extended>(at(a, 0, 0)));
  for (int n = 1; n < N; ++n) {
    T u[N];
    T v[N];
    for (int t = 0; t < n; ++t) {
      T su = 0;
      T sv = 0;
      for (int k = 0; k < n; ++k) {
        su = static_cast<T>(static_cast<Extended>(at(a, n, k)) * at(b, k, t) + su);
        sv = static_cast<T>(static_cast<Extended>(at(b, t, k)) * at(a, k, n) + sv);
      }
      u[t] = su;
      v[t] = sv;
    }
    T d = at(a, n, n);
    for (int k = 0; k < n; ++k) d = static_cast<T>(d - static_cast<Extended>(u[k]) * at(a, k, n));
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) set(i, j, static_cast<Extended>(v[i]) * u[j] / d + at(b, i, j));
      set(n, i, -static_cast<Extended>(u[i]) / d);
      set(i, n, -static_cast<Extended>(v[i]) / d);
    }
    set(n, n, 1 / static_cast<Extended>(d));
  }
}

}  // namespace

void invertMatrix3(const float* a, float* inverse) { invertByBordering<float, 3>(a, inverse); }

void invertMatrix8Extended(const ExtendedBlockMatrix& a, ExtendedBlockMatrix& inverse) {
  invertByBordering<Extended, 8>(a.data(), inverse.data());
}

}  // namespace brenvik
