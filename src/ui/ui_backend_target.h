// The destination rule both UI back ends share: a rectangle (x, y, width, height) they draw into
// has a finite origin within 65536 of zero and a finite size above 0 and at most 65536.
#pragma once

#include <cmath>

inline bool ui_backend_target_usable(const float* r) {
    return r && std::isfinite(r[0]) && std::isfinite(r[1]) && std::fabs(r[0]) <= 65536.0f &&
           std::fabs(r[1]) <= 65536.0f && std::isfinite(r[2]) && std::isfinite(r[3]) && r[2] > 0.0f && r[3] > 0.0f &&
           r[2] <= 65536.0f && r[3] <= 65536.0f;
}
