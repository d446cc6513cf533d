// Small double-precision vector helpers of the presentation code (poses, camera, animation,
// model placement). Three-component arrays, no state.
#pragma once

#include <cmath>

namespace render_vec {

constexpr double pi = 3.14159265358979323846;

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross(const double* a, const double* b, double* out) {
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
inline void copy(const double* a, double* out) {
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}
inline void set(double* out, double x, double y, double z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
// out = a + b * s
inline void add_scaled(const double* a, const double* b, double s, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i] * s;
}
// out = a + (b - a) * t
inline void lerp(const double* a, const double* b, double t, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}
inline void sub(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
inline double length_squared(const double* a) { return dot(a, a); }
inline bool finite(const double* a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }
// Finite and within +-limit on every axis.
inline bool within(const double* a, double limit) {
    return finite(a) && std::fabs(a[0]) <= limit && std::fabs(a[1]) <= limit && std::fabs(a[2]) <= limit;
}
// Normalises in place when the squared length is at least `minimum` (and finite); false otherwise,
// the vector untouched.
inline bool normalize(double* a, double minimum) {
    const double m = length_squared(a);
    if (!std::isfinite(m) || m < minimum || m <= 0.0) return false;
    const double s = std::sqrt(m);
    a[0] /= s;
    a[1] /= s;
    a[2] /= s;
    return true;
}

// A transform (M, t) moved by a rotation r about a pivot, then by an offset: (r M, r (t - p) + p + d).
inline void rotate_about(const double r[3][3], const double* pivot, const double* offset, double transform[3][4]) {
    double m[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = transform[i][j];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) transform[i][j] = r[i][0] * m[0][j] + r[i][1] * m[1][j] + r[i][2] * m[2][j];
        double t = pivot[i] + offset[i];
        for (int k = 0; k < 3; ++k) t += r[i][k] * (m[k][3] - pivot[k]);
        transform[i][3] = t;
    }
}

}  // namespace render_vec
