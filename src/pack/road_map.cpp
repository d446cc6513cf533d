#include "pack/road_map.h"

namespace {

constexpr int64_t EDGE = static_cast<int64_t>(ORVANE_ROAD_MAP_WINDOW_EDGE);

// The least non-negative residue: window slots and sine indices must stay inside their arrays
// for negative coordinates and angles too.
int64_t wrap(int64_t value, int64_t modulus) {
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// Whether writing a whole window at `buffer` could touch the source bytes.
bool touches_source(const uint8_t* buffer, const uint8_t* source, uint64_t source_size) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t s = reinterpret_cast<uintptr_t>(source);
    if (b >= s) return b - s < source_size;
    return s - b < ORVANE_ROAD_MAP_WINDOW_SIZE;
}

// The camera's tile (16.16 pixels over 8-pixel tiles), bit 0 cleared, pulled back by the
// heading offset and made even; divisions truncate toward zero.
int64_t window_centre(int32_t camera, int32_t sine_value) {
    const int64_t offset = static_cast<int64_t>(sine_value) * 56 / 32768;
    const int64_t tile = (static_cast<int64_t>(camera) / (int64_t{1} << 19)) & ~int64_t{1};
    return (tile - offset) / 2 * 2;
}

}  // namespace

int orvane_road_map_asset_repack(const orvane_road_map_asset* source, const orvane_road_map_buffer* buffer,
                                 int32_t camera_x, int32_t camera_y, int16_t heading, const int32_t* sine,
                                 size_t sine_length, orvane_road_map_asset* out) {
    if (source == nullptr || source->data == nullptr || buffer == nullptr || buffer->data == nullptr ||
        sine == nullptr || out == nullptr || out == source)
        return ORVANE_ROAD_MAP_INVALID_ARGUMENT;
    if (touches_source(buffer->data, source->data, source->size)) return ORVANE_ROAD_MAP_INVALID_ARGUMENT;

    const uint64_t width = source->width;
    const uint64_t height = source->height;
    if (width == 0 || height == 0 || width > UINT64_MAX / height || width * height > source->size)
        return ORVANE_ROAD_MAP_BAD_SIZE;
    if (sine_length < ORVANE_ROAD_MAP_SINE_LENGTH || buffer->capacity < ORVANE_ROAD_MAP_WINDOW_SIZE)
        return ORVANE_ROAD_MAP_BAD_SIZE;

    const int64_t a = static_cast<int16_t>(static_cast<uint16_t>(heading + 0x4000)) / 64;
    const int64_t centre_row = window_centre(camera_y, sine[wrap(a, 1024)]);
    const int64_t centre_column = window_centre(camera_x, sine[wrap(256 - a, 1024)]);

    // Tile coordinates are at most a few million in magnitude, and width and height are
    // positive, so the bounds tests below never overflow.
    uint8_t* window = buffer->data;
    for (int64_t r = centre_row - 64; r < centre_row + 64; ++r) {
        uint8_t* row = window + EDGE * wrap(r, EDGE);
        const bool row_inside = r >= 0 && static_cast<uint64_t>(r) < height;
        for (int64_t k = centre_column - 64; k < centre_column + 64; ++k) {
            uint8_t tile = 0;
            if (row_inside && k >= 0 && static_cast<uint64_t>(k) < width)
                tile = source->data[static_cast<uint64_t>(r) * width + static_cast<uint64_t>(k)];
            row[wrap(k, EDGE)] = tile;
        }
    }

    *out = orvane_road_map_asset{window, ORVANE_ROAD_MAP_WINDOW_SIZE, ORVANE_ROAD_MAP_WINDOW_EDGE,
                                 ORVANE_ROAD_MAP_WINDOW_EDGE, source->word};
    return ORVANE_ROAD_MAP_OK;
}
