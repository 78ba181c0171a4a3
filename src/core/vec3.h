// The math kit: three-component vectors and 3 x 3 matrices of floats or doubles, and Miller
// indices.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

namespace backlaue {

// The kit has a namespace of its own because older code calls its float and double arrays Vec3,
// Vec3d and Mat3d, and both must be able to meet in one file while that code moves over.
namespace math {

// Steps through the three components by index, so that a loop over a vector needs no pointer
// arithmetic across its members.
template <typename Vector, typename Component>
struct ComponentIterator {
  Vector* vector = nullptr;
  std::size_t index = 0;
  constexpr Component& operator*() const { return (*vector)[index]; }
  constexpr ComponentIterator& operator++() {
    ++index;
    return *this;
  }
  friend constexpr bool operator==(const ComponentIterator&, const ComponentIterator&) = default;
};

// A Cartesian vector (crystal or laboratory axes).
template <typename T>
struct Vec3 {
  T x{};
  T y{};
  T z{};

  constexpr T& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr const T& operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }
  static constexpr std::size_t size() { return 3; }
  constexpr ComponentIterator<Vec3, T> begin() { return {this, 0}; }
  constexpr ComponentIterator<Vec3, T> end() { return {this, 3}; }
  constexpr ComponentIterator<const Vec3, const T> begin() const { return {this, 0}; }
  constexpr ComponentIterator<const Vec3, const T> end() const { return {this, 3}; }
  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;

  constexpr Vec3& operator+=(const Vec3& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  constexpr Vec3& operator-=(const Vec3& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  constexpr Vec3& operator*=(T s) {
    x *= s, y *= s, z *= s;
    return *this;
  }
  constexpr Vec3& operator/=(T s) {
    x /= s, y /= s, z /= s;
    return *this;
  }
};

template <typename T>
constexpr Vec3<T> operator+(Vec3<T> u, const Vec3<T>& v) {
  return u += v;
}
template <typename T>
constexpr Vec3<T> operator-(Vec3<T> u, const Vec3<T>& v) {
  return u -= v;
}
template <typename T>
constexpr Vec3<T> operator-(const Vec3<T>& v) {
  return {-v.x, -v.y, -v.z};
}
template <typename T>
constexpr Vec3<T> operator*(Vec3<T> v, T s) {
  return v *= s;
}
template <typename T>
constexpr Vec3<T> operator*(T s, Vec3<T> v) {
  return v *= s;
}
template <typename T>
constexpr Vec3<T> operator/(Vec3<T> v, T s) {
  return v /= s;
}

template <typename T>
constexpr T Dot(const Vec3<T>& u, const Vec3<T>& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z;
}
template <typename T>
constexpr Vec3<T> Cross(const Vec3<T>& u, const Vec3<T>& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
template <typename T>
T Norm(const Vec3<T>& v) {
  return std::sqrt(Dot(v, v));
}
// v / |v|; the zero vector stays zero.
template <typename T>
Vec3<T> Normalised(const Vec3<T>& v) {
  const T length = Norm(v);
  return length > T{0} ? v / length : Vec3<T>{};
}
template <typename To, typename From>
constexpr Vec3<To> VectorCast(const Vec3<From>& v) {
  return {static_cast<To>(v.x), static_cast<To>(v.y), static_cast<To>(v.z)};
}

// A 3 x 3 matrix as its three rows, m[row][column]; a row is a vector, so that a[i] can be
// passed wherever one is wanted.
template <typename T>
struct Mat3 {
  Vec3<T> m[3]{};

  static constexpr Mat3 Identity() {
    return {{{T{1}, T{0}, T{0}}, {T{0}, T{1}, T{0}}, {T{0}, T{0}, T{1}}}};
  }
  static constexpr Mat3 FromRows(const Vec3<T>& r0, const Vec3<T>& r1, const Vec3<T>& r2) {
    return {{r0, r1, r2}};
  }
  static constexpr Mat3 FromColumns(const Vec3<T>& c0, const Vec3<T>& c1, const Vec3<T>& c2) {
    return {{{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}}};
  }
  // The right-handed rotation by `angle` radians about `axis` (need not be unit; zero: identity),
  // by Rodrigues' formula R = cos(a) I + sin(a) [n]x + (1 - cos(a)) n n^T.
  static Mat3 Rotation(const Vec3<T>& axis, T angle) {
    const T length = Norm(axis);
    if (!(length > T{0})) return Identity();
    const Vec3<T> n = axis / length;
    const T c = std::cos(angle), s = std::sin(angle), t = T{1} - c;
    return {{{c + t * n.x * n.x, t * n.x * n.y - s * n.z, t * n.x * n.z + s * n.y},
             {t * n.y * n.x + s * n.z, c + t * n.y * n.y, t * n.y * n.z - s * n.x},
             {t * n.z * n.x - s * n.y, t * n.z * n.y + s * n.x, c + t * n.z * n.z}}};
  }

  // a[i][j] as well as a(i, j).
  constexpr Vec3<T>& operator[](std::size_t row) { return m[row]; }
  constexpr const Vec3<T>& operator[](std::size_t row) const { return m[row]; }
  constexpr Vec3<T>* begin() { return m; }
  constexpr Vec3<T>* end() { return m + 3; }
  constexpr const Vec3<T>* begin() const { return m; }
  constexpr const Vec3<T>* end() const { return m + 3; }
  constexpr T& operator()(std::size_t row, std::size_t column) { return m[row][column]; }
  constexpr const T& operator()(std::size_t row, std::size_t column) const {
    return m[row][column];
  }
  constexpr const Vec3<T>& Row(std::size_t i) const { return m[i]; }
  constexpr Vec3<T> Column(std::size_t j) const { return {m[0][j], m[1][j], m[2][j]}; }
  friend constexpr bool operator==(const Mat3&, const Mat3&) = default;
};

template <typename T>
constexpr Vec3<T> operator*(const Mat3<T>& a, const Vec3<T>& v) {
  return {Dot(a.Row(0), v), Dot(a.Row(1), v), Dot(a.Row(2), v)};
}
template <typename T>
constexpr Mat3<T> operator*(const Mat3<T>& a, const Mat3<T>& b) {
  Mat3<T> product;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) product.m[i][j] = Dot(a.Row(i), b.Column(j));
  }
  return product;
}
template <typename T>
constexpr Mat3<T> operator*(Mat3<T> a, T s) {
  for (auto& row : a.m) {
    for (T& value : row) value *= s;
  }
  return a;
}
template <typename T>
constexpr Mat3<T> operator*(T s, const Mat3<T>& a) {
  return a * s;
}
template <typename T>
constexpr Mat3<T> operator+(Mat3<T> a, const Mat3<T>& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) a.m[i][j] += b.m[i][j];
  }
  return a;
}
template <typename T>
constexpr Mat3<T> operator-(const Mat3<T>& a, const Mat3<T>& b) {
  return a + b * T{-1};
}

template <typename T>
constexpr Mat3<T> Transpose(const Mat3<T>& a) {
  return Mat3<T>::FromColumns(a.Row(0), a.Row(1), a.Row(2));
}
template <typename T>
constexpr T Determinant(const Mat3<T>& a) {
  return Dot(a.Row(0), Cross(a.Row(1), a.Row(2)));
}
// The inverse by the adjugate; nullopt when the matrix is singular, or so nearly that the inverse
// would be noise: when the determinant is below a few rounding errors of the product of the row
// lengths (which bounds it, by Hadamard's inequality), or anything is not finite.
template <typename T>
std::optional<Mat3<T>> Inverse(const Mat3<T>& a) {
  const Vec3<T> r0 = a.Row(0), r1 = a.Row(1), r2 = a.Row(2);
  const Vec3<T> c0 = Cross(r1, r2), c1 = Cross(r2, r0), c2 = Cross(r0, r1);
  const T det = Dot(r0, c0);
  const T bound = Norm(r0) * Norm(r1) * Norm(r2);
  if (!std::isfinite(det) || !std::isfinite(bound) ||
      !(std::fabs(det) > T{64} * std::numeric_limits<T>::epsilon() * bound)) {
    return std::nullopt;
  }
  // The rows of the cofactor matrix are c0, c1, c2; the inverse is its transpose over det
  // (divided, not multiplied by 1 / det, so that stored orientations keep their last digits).
  Mat3<T> inverse;
  for (std::size_t i = 0; i < 3; ++i) {
    inverse.m[i][0] = c0[i] / det;
    inverse.m[i][1] = c1[i] / det;
    inverse.m[i][2] = c2[i] / det;
  }
  return inverse;
}

using Vec3f = Vec3<float>;
using Vec3d = Vec3<double>;
using Mat3f = Mat3<float>;
using Mat3d = Mat3<double>;

// Miller indices of a plane: whole numbers, a type apart from the Cartesian vectors so that one
// is never passed for the other; the reciprocal cell turns them into a vector.
struct Miller {
  int h = 0;
  int k = 0;
  int l = 0;
  friend constexpr bool operator==(const Miller&, const Miller&) = default;
};
constexpr Miller operator-(const Miller& p) { return {-p.h, -p.k, -p.l}; }

// The reciprocal-lattice vector h a* + k b* + l c* of a matrix whose columns are a*, b*, c*.
template <typename T>
constexpr Vec3<T> ReciprocalVector(const Mat3<T>& reciprocal_basis, const Miller& p) {
  return reciprocal_basis * Vec3<T>{static_cast<T>(p.h), static_cast<T>(p.k), static_cast<T>(p.l)};
}

}  // namespace math

}  // namespace backlaue
