// Opens arbitrary bytes as an asset pack. On success every section is walked by index and by key,
// and every payload byte is read, so any view that points outside the image is caught. An image
// whose structure passes but whose digests do not is given correct digests and must then open,
// which lets the fuzzer reach the success path without forging SHA-256. The same input also
// drives the raw pack writer, so packs with many sections are reached without a seed corpus.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "support/raw_pack.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void walk(const orvane_asset_pack& view, const uint8_t* bytes, size_t size) {
    check(view.bytes == bytes && view.size == size && view.sections == nullptr);
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < view.section_count; ++i) {
        orvane_asset_pack_section s, f;
        check(orvane_asset_pack_section_at(&view, i, &s) == 0);
        check(s.size > 0 && s.data >= bytes && s.size <= size_t(bytes + size - s.data));
        // Keys are unique in a valid pack, so find returns the same section.
        check(orvane_asset_pack_find_section(&view, s.kind, s.content_id, &f) == 0);
        check(f.data == s.data && f.size == s.size && f.version == s.version && f.flags == s.flags);
        uint8_t acc = 0;
        for (uint64_t k = 0; k < s.size; ++k) acc ^= s.data[k];
        sink = sink ^ acc;
    }
    orvane_asset_pack_section s;
    check(orvane_asset_pack_section_at(&view, view.section_count, &s) == ORVANE_ASSET_PACK_NOT_FOUND);

    // Composing a pack with itself changes nothing deterministic.
    std::vector<orvane_asset_pack_section> storage(view.section_count + 1);
    const orvane_asset_pack* packs[] = {&view, &view};
    orvane_asset_pack composed;
    check(orvane_asset_pack_compose(packs, 2, storage.data(), uint32_t(storage.size()), &composed) == 0);
    check(composed.section_count == view.section_count);
    for (int i = 0; i < 32; ++i) check(composed.deterministic_sha256[i] == view.deterministic_sha256[i]);
}

// Opens an image held in a buffer of exactly its size (so ASan sees any read past its end); an
// image rejected only for its digests must open once they are stored correctly.
void open_and_walk(const uint8_t* data, size_t size) {
    orvane_asset_pack view;
    const int status = orvane_asset_pack_open(data, size, &view);
    check(status >= 0 && status <= ORVANE_ASSET_PACK_DETERMINISTIC_DIGEST_MISMATCH);
    if (status == ORVANE_ASSET_PACK_OK) walk(view, data, size);

    if (status == ORVANE_ASSET_PACK_DIGEST_MISMATCH || status == ORVANE_ASSET_PACK_DETERMINISTIC_DIGEST_MISMATCH) {
        std::vector<uint8_t> fixed(data, data + size);
        raw_pack_fix_digests(fixed);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::memcpy(exact.get(), fixed.data(), size);
        check(orvane_asset_pack_open(exact.get(), size, &view) == ORVANE_ASSET_PACK_OK);
        walk(view, exact.get(), size);
    }
}

// A pack written from fields drawn from the input: mostly plausible, sometimes broken on purpose.
std::vector<uint8_t> written_pack(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<raw_pack_entry> entries(in.ConsumeIntegralInRange<size_t>(0, 12));
    for (raw_pack_entry& e : entries) {
        e.kind = in.ConsumeIntegralInRange<uint32_t>(0, 120);
        e.content_id = in.ConsumeIntegralInRange<uint32_t>(0, 6);
        e.version = in.ConsumeIntegralInRange<uint32_t>(0, 40);
        e.flags = in.ConsumeIntegralInRange<uint32_t>(0, 4);
        e.payload = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        e.entry_word = in.ConsumeIntegral<uint32_t>();
        if (in.ConsumeBool()) e.offset = in.ConsumeIntegralInRange<uint64_t>(0, 1024);
        if (in.ConsumeBool()) e.size = in.ConsumeIntegralInRange<uint64_t>(0, 1100);
        if (in.ConsumeBool() && in.ConsumeBool()) e.reserved = 1;
    }
    raw_pack_options o;
    if (in.ConsumeBool()) o.directory_offset = in.ConsumeIntegralInRange<uint64_t>(96, 256);
    if (in.ConsumeBool() && in.ConsumeBool()) o.section_count = in.ConsumeIntegralInRange<uint32_t>(0, 16);
    o.trailing_bytes = in.ConsumeIntegralInRange<uint64_t>(0, 16);
    o.compute_digests = !(in.ConsumeBool() && in.ConsumeBool());
    return raw_pack_write(entries, o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    open_and_walk(data, size);

    const std::vector<uint8_t> image = written_pack(data, size);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size()]);
    std::memcpy(exact.get(), image.data(), image.size());
    open_and_walk(exact.get(), image.size());
    return 0;
}
