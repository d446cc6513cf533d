// Arbitrary bytes as title-backgrounds.pack: either a whole file, or (first byte odd) the
// stamp payload of a well-formed pack, so the stamp rules are reached at full speed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/title_backgrounds.h"
#include "support/raw_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (!(data[0] & 1)) {
        orvane_title_companion_valid(data + 1, size - 1, nullptr);
        return 0;
    }
    raw_pack_entry stamp;
    stamp.kind = ORVANE_TITLE_COMPANION_KIND;
    stamp.content_id = ORVANE_TITLE_COMPANION_ID;
    stamp.version = (data[0] & 2) ? 2 : 1;
    stamp.payload.assign(data + 1, data + size);
    std::vector<uint8_t> image = raw_pack_write({stamp});
    orvane_asset_pack view{};
    if (orvane_title_companion_valid(image.data(), image.size(), &view) && view.bytes != image.data()) return 1;
    return 0;
}
