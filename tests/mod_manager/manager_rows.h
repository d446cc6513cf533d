// The mod manager tests' shared pieces: 64-byte id rows and a manager created over one root.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mod_manager/mod_manager.h"

namespace manager_rows {

struct manager_free {
    void operator()(orvane_mod_manager* m) const { orvane_mod_manager_free(m); }
};
using manager_ptr = std::unique_ptr<orvane_mod_manager, manager_free>;

using rows = std::vector<std::array<char, 64>>;

inline rows of(const std::vector<std::string>& ids) {
    rows out;
    for (const std::string& id : ids) {
        std::array<char, 64> r{};
        std::snprintf(r.data(), r.size(), "%s", id.c_str());
        out.push_back(r);
    }
    return out;
}

inline const char (*pointer(const rows& r))[64] {
    return r.empty() ? nullptr : reinterpret_cast<const char(*)[64]>(r.data());
}

// A manager over `root` with the ids selected in order.
inline manager_ptr make(const std::string& root, const std::vector<std::string>& ids = {}) {
    const rows r = of(ids);
    return manager_ptr(orvane_mod_manager_create(root.c_str(), pointer(r), r.size()));
}

}  // namespace manager_rows
