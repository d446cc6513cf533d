// Times the busiest classic menu frames at 400 x 160, scale 4: the mode page over the rotating
// background layer (with emblem and satellites drawn into its native view), the course page
// (rotating course layer, preview panel blended over the layers, cup icons turned and zoomed) and
// the wide title with its sky and band. Prints milliseconds per frame; the aim is below 1 ms.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "frontend/frontend_presentation.h"
#include "support/bench_short.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Builds an image payload: an 8-byte tag, eight 16-bit fields, two 32-bit fields, then one 32-bit
// word per pixel. ax and ay pass through uint16_t first, so a negative value keeps its 16-bit
// pattern: -32 is stored as 0xFFE0.
std::vector<uint8_t> image(uint16_t w, uint16_t h, uint32_t seed, int16_t ax = 0, int16_t ay = 0) {
    std::vector<uint8_t> p{'T', 'O', 'V', 'A', 'I', 'M', 'G', '1'};
    for (uint32_t v : {32u, 1u, uint32_t{w}, uint32_t{h}, static_cast<uint32_t>(static_cast<uint16_t>(ax)),
                       static_cast<uint32_t>(static_cast<uint16_t>(ay)), 0u, 0u})
        le_append16(p, v);
    // The fields before the pixels take 8 + 16 + 8 = 32 bytes, so this word equals the offset of
    // the first pixel and the next one the size of the whole payload. For 240 x 160 that is 32 +
    // 153,600 = 153,632. Adding a field means changing both, along with the leading 32.
    le_append32(p, 32);
    le_append32(p, 32u + 4u * w * h);
    // A repeatable pattern in which roughly a third of the pixels are 0 and the rest have a top
    // byte of 0xFF. With seed 7, pixel 1 leaves remainder 2 and becomes 0xFF000007; with seed 3,
    // pixel 0 leaves remainder 0 and stays 0. The products may wrap, which is well defined for
    // unsigned values.
    for (uint32_t i = 0; i < uint32_t{w} * h; ++i) le_append32(p, (i * 2654435761u + seed) % 3 ? 0xFF000000u | (i * seed) : 0);
    return p;
}

std::vector<uint8_t> motion() {
    std::vector<uint8_t> p{'F', 'E', 'M', '1'};
    for (uint32_t w : {9u, 14u, 5u}) le_append32(p, w);
    // Two 16-bit halves in one word: the low half climbs from 40 to 184 in steps of 4 and the high
    // half is always 50.
    for (int i = 0; i < 37; ++i) le_append32(p, static_cast<uint32_t>(40 + 4 * i) | (50u << 16));
    // One full sine turn in 1024 steps, scaled by 32768. Entry 256 is 32768, one more than a
    // signed 16-bit value can hold, so the entries are 32 bits wide. Negative entries go through
    // int32_t and keep their two's complement form.
    for (int i = 0; i < 1024; ++i)
        le_append32(p, static_cast<uint32_t>(static_cast<int32_t>(std::lround(32768.0 * std::sin(i * M_PI / 512.0)))));
    return p;
}

}  // namespace

int main() {
    std::vector<raw_pack_entry> entries;
    // Appends one pack entry. The payload arrives by value and is moved in, so the large pixel
    // buffers are not copied again.
    auto add = [&](uint32_t kind, uint32_t id, std::vector<uint8_t> payload) {
        raw_pack_entry e;
        e.kind = kind;
        e.content_id = id;
        e.payload = std::move(payload);
        entries.push_back(std::move(e));
    };
    add(92, 1, motion());
    add(15, 1, image(240, 160, 7));
    for (uint32_t a = 1; a <= 4; ++a) add(15, 0x20300 + a, image(240, 160, 7 + a));
    add(15, 0x20900, image(256, 256, 3));
    add(15, 0x20901, image(256, 512, 5));
    add(15, 0x21002, image(256, 256, 11));
    add(15, 0x21006, image(256, 256, 13));
    add(15, 0x21003, image(256, 256, 17));
    add(15, 0x21004, image(64, 64, 19, -32, -32));
    add(15, 0x21005, image(16, 16, 23, -8, -8));
    add(15, 0x21001, image(96, 24, 29));
    for (uint32_t m = 0; m < 4; ++m) add(15, 0x21100 + m, image(56, 32, 31 + m));
    // The id doubles as the seed, which gives each of these equally sized images its own pixels.
    for (uint32_t id : {0x20000u, 0x20001u, 0x20002u, 0x20100u, 0x20101u, 0x20102u, 0x20200u, 0x20201u, 0x20202u,
                        0x26000u, 0x26010u, 0x26050u})
        add(15, id, image(32, 16, id));
    add(15, 0x23000, image(256, 1792, 37));
    add(15, 0x23020, image(256, 256, 41));
    add(15, 0x23030, image(40, 48, 43, -20, -24));
    add(15, 0x23010, image(96, 24, 47));
    add(15, 0x23200, image(48, 32, 53));
    add(15, 0x26061, image(8, 8, 59));
    for (uint32_t id : {0x26015u, 0x26020u, 0x26040u}) add(15, id, image(32, 16, id));
    for (uint32_t j = 0; j < 5; ++j) add(15, 0x23100 + j, image(16, 16, 61 + j, -8, -8));
    for (uint32_t k = 0; k < 4; ++k) {
        add(15, 0x23300 + k, image(80, 64, 67 + k));
        add(15, 0x23400 + k, image(96, 16, 71 + k));
        add(15, 0x23500 + k, image(96, 16, 79 + k));
    }
    const std::vector<uint8_t> bytes = raw_pack_write(entries);
    orvane_asset_pack pack{};
    if (orvane_asset_pack_open(bytes.data(), bytes.size(), &pack) != 0) {
        std::printf("menu_frames: the benchmark pack does not open\n");
        return 1;
    }
    // Room for the scaled frame: 1600 x 640 pixels, or 1,024,000 words.
    std::vector<uint32_t> pixels(400 * 4 * 160 * 4);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), 400, 160);
    // The init call above is given only the unscaled 400 x 160, so the scale is set afterwards. A
    // larger scale needs a larger pixel buffer too, as 4 is written into its size by hand.
    frame.scale = 4;
    orvane_frontend_presentation_context context{};
    context.wide_backgrounds = 1;
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->players = 1;
    struct page_case {
        const char* name;
        uint32_t page;
        uint8_t mode;
    };
    // Set once and kept for all three pages; the loop below changes only the page, the mode and
    // the frame counter of this one flow.
    flow->course = 1;
    for (const page_case& c : {page_case{"mode page, rotating layer", 3, 0}, page_case{"course page", 6, 2},
                               page_case{"wide title", 2, 0}}) {
        flow->page = c.page;
        flow->mode = c.mode;
        const int frames = bench_count(30, 2);
        double best = 1e30;
        for (int run = 0, runs = bench_count(3, 1); run < runs; ++run) {
            const auto start = clock_type::now();
            for (int i = 0; i < frames; ++i) {
                // Steps the animation by 7 per rendered frame, so 30 frames cover counters 0 to
                // 203. Each run restarts at 0 and repeats the same frames, which makes the best of
                // the runs a fair comparison.
                flow->frame = static_cast<uint32_t>(i * 7);
                // Any status other than 0 means the page did not draw, and the benchmark stops
                // without a figure for it.
                if (const int status = orvane_frontend_presentation_render(&pack, flow.get(), &frame, &context)) {
                    std::printf("menu_frames: %s did not draw (%s)\n", c.name,
                                orvane_frontend_presentation_status_name(status));
                    return 1;
                }
            }
            // The mean over one run's frames, of which the lowest is kept. A single slow frame
            // therefore raises its own run's figure but not that of the others.
            best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count() / frames);
        }
        std::printf("%-28s %8.3f ms per frame (400 x 160, scale 4)\n", c.name, best * 1000.0);
    }
    return 0;
}
