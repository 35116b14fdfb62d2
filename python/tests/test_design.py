"""The design tools over numpy arrays: vectorised functions, matrices, and
inversion and orthonormalisation that return new arrays."""

import numpy as np
import pytest

import brenvik
from conftest import float_bits


def test_functions_broadcast_and_agree_with_their_scalar_calls():
    n = np.arange(8)[:, None]
    x = np.linspace(0.01, 0.99, 13, dtype=np.float32)[None, :]
    table = brenvik.walsh_value(n, x)
    assert table.shape == (8, 13) and table.dtype == np.int32
    assert table.tolist() == [[int(brenvik.walsh_value(i, float(v))) for v in x[0]] for i in range(8)]
    t = brenvik.chebyshev_value(n, x)
    assert t.dtype == np.longdouble and t.shape == (8, 13)
    theta = np.arccos(x.astype(np.longdouble))
    np.testing.assert_allclose(t.astype(np.float64), np.cos(n * theta).astype(np.float64), atol=1e-12)
    assert brenvik.haar_value(np.array([1, 2, 2, 3, 3]), np.array([0.7, 0.1, 0.6, 0.1, 0.3])).tolist() == [
        1, 1, -1, np.sqrt(np.longdouble(2)), -np.sqrt(np.longdouble(2))]
    assert brenvik.rademacher_value(0, np.array([0.0, 0.25, 0.75], np.float32)).tolist() == [0, 1, -1]
    assert brenvik.integer_sign(np.array([-3, 0, 5])).tolist() == [-1, -1, 1]
    assert brenvik.float_sign(np.array([-0.0, 2.0, np.nan])).tolist() == [0, 1, -1]
    assert float(brenvik.integer_power(2.0, 10)) == 1024 and float(brenvik.capped_power(2.0, 100.0)) == 256


def test_walsh_matrix_is_symmetric_orthogonal_and_sampled_from_walsh_value():
    w = brenvik.walsh_matrix()
    assert w.dtype == np.float32 and w.shape == (8, 8)
    np.testing.assert_array_equal(w, w.T)
    assert {float_bits(abs(v)) for v in w.ravel()} == {float_bits(np.float32(1 / np.sqrt(8)))}
    np.testing.assert_allclose(w.astype(np.float64) @ w.T, np.eye(8), atol=1e-6)
    x = np.float32((np.arange(8) + 1) * np.float32(0.12499843751953100586))
    np.testing.assert_array_equal(np.sign(w), brenvik.walsh_value(np.arange(8)[:, None], x[None, :]))


def test_binomial_matrix_squares_to_128_times_the_identity():
    b = brenvik.binomial_matrix()
    assert b.dtype == np.int32
    np.testing.assert_array_equal(b @ b, 128 * np.eye(8, dtype=np.int32))
    assert b[7].tolist() == [1, -7, 21, -35, 35, -21, 7, -1]


def test_inversion_and_orthonormalisation_return_new_arrays():
    rng = np.random.default_rng(8)
    a = rng.uniform(-1, 1, (8, 8)) + 4 * np.eye(8)
    kept = a.copy()
    inverse = brenvik.invert_matrix8(a)
    assert inverse.dtype == np.longdouble
    np.testing.assert_allclose((a.astype(np.longdouble) @ inverse).astype(np.float64), np.eye(8), atol=1e-15)
    rdct = brenvik.rdct_matrix()
    np.testing.assert_allclose(brenvik.invert_matrix8(rdct).astype(np.float64), rdct, atol=1e-6)
    three = brenvik.invert_matrix3(brenvik.FORWARD_COLOUR_MATRIX)
    assert three.dtype == np.float32
    np.testing.assert_allclose(three, brenvik.INVERSE_COLOUR_MATRIX, atol=2e-4)

    for function in (brenvik.orthonormalise_columns, brenvik.orthonormalise_columns_extended):
        q = function(a)
        np.testing.assert_allclose(q.T.astype(np.float64) @ q.astype(np.float64), np.eye(8), atol=1e-5)
    q, passes = brenvik.orthonormalise_columns_repeated(a)
    np.testing.assert_allclose((q.T @ q).astype(np.float64), np.eye(8), atol=1e-15)
    assert passes[0] == 0 and all(1 <= p <= 8 for p in passes[1:])
    np.testing.assert_array_equal(a, kept)
    with pytest.raises(ValueError, match=r"^a: expected shape \(8, 8\)"):
        brenvik.orthonormalise_columns(np.eye(3))
    with pytest.raises(TypeError, match=r"^a: expected a real"):
        brenvik.invert_matrix8("no")
