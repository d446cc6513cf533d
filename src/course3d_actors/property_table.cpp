#include "course3d_actors/property_table.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/fnv.h"

namespace {

// The key's length and its first and last eight bytes: no step per byte, and keys that share a
// prefix ("source:frame:N") still differ in their tail. Equal hashes are confirmed by strcmp.
uint32_t key_hash(const char* key) {
    const size_t n = std::strlen(key);
    uint64_t head = 0, tail = 0;
    if (n >= 8) {
        std::memcpy(&head, key, 8);
        std::memcpy(&tail, key + n - 8, 8);
    } else {
        std::memcpy(&head, key, n);
    }
    // FNV-1a's step over whole words rather than bytes.
    uint64_t h = TOVA_FNV1A64_OFFSET;
    for (const uint64_t word : {uint64_t{n}, head, tail}) h = (h ^ word) * TOVA_FNV1A64_PRIME;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

bool orvane_course_property_table_decode(const orvane_course_3d* course, orvane_course_property_table* out) {
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    return orvane_course_property_table_decode_span(course, 0, prop ? prop->rows : 0, out);
}

bool orvane_course_property_table_decode_span(const orvane_course_3d* course, uint32_t first, uint32_t count,
                                              orvane_course_property_table* out) {
    // Kept per thread: an open decodes thousands of rows, and the blocks stay warm between opens.
    static thread_local std::vector<orvane_course_3d_property> rows;
    static thread_local std::vector<uint32_t> hashes;
    *out = {};
    if (count == 0) {
        out->first = first;
        return true;
    }
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    if (prop == nullptr || first > prop->rows || count > prop->rows - first) return false;
    rows.resize(count);
    hashes.resize(count);
    if (!orvane_course_property_rows_decode(course, first, count, rows.data(), hashes.data())) return false;
    *out = {rows.data(), hashes.data(), count, first};
    return true;
}

bool orvane_course_property_rows_decode(const orvane_course_3d* course, uint32_t first, uint32_t count,
                                        orvane_course_3d_property* rows, uint32_t* hashes) {
    if (!orvane_course_3d_properties(course, first, count, rows)) return false;
    for (uint32_t k = 0; k < count; ++k) hashes[k] = key_hash(rows[k].key);
    return true;
}

int orvane_course_property_table_find(const orvane_course_3d* course, const orvane_course_property_table* table,
                                      uint32_t first, uint32_t count, const char* key,
                                      orvane_course_3d_property* out) {
    if (table == nullptr) return orvane_course_3d_property_find(course, first, count, key, out);
    if (key == nullptr || count == 0) return 0;
    // Outside a whole table's rows the course answers nothing; outside a span's it may answer.
    if (first < table->first || first - table->first > table->count || count > table->count - (first - table->first))
        return orvane_course_3d_property_find(course, first, count, key, out);
    const uint32_t hash = key_hash(key);
    const uint32_t begin = first - table->first;
    // The last row of the key wins.
    for (uint32_t i = begin + count; i-- > begin;)
        if (table->hashes[i] == hash && std::strcmp(table->rows[i].key, key) == 0) {
            if (out) *out = table->rows[i];
            return 1;
        }
    return 0;
}
