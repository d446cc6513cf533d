// Ghost records arrive in files shared between players: decode any bytes as a record's input
// stream and read its header, then check that re-encoding the decoded words gives a stream that
// decodes to the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "race2d/ghost_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream exactly as given, so that any read past it is caught.
    std::vector<uint8_t> stream(data, data + size);
    orvane_time_trial_ghost_decoder decoder{};
    if (orvane_time_trial_ghost_decoder_init(&decoder, stream.data(), stream.size()) == 0) return 0;
    std::vector<uint16_t> words;
    uint16_t word = 0;
    while (orvane_time_trial_ghost_decoder_next(&decoder, &word) == 1) {
        words.push_back(word);
        if (words.size() > size * 100) std::abort();  // a decoder that never ends
    }

    // The same bytes as a whole record: header reads and the replace rule.
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    std::memcpy(record.get(), data, size < sizeof *record ? size : sizeof *record);
    (void)orvane_time_trial_ghost_record_driver(record.get());
    (void)orvane_time_trial_ghost_record_course(record.get());
    (void)orvane_time_trial_ghost_should_replace(record.get(), record.get());

    auto rebuilt = std::make_unique<orvane_time_trial_ghost_record>();
    orvane_time_trial_ghost_record_init(rebuilt.get(), 0, 0);
    orvane_time_trial_ghost_encoder encoder{};
    if (orvane_time_trial_ghost_encoder_init(&encoder, rebuilt->stream, sizeof rebuilt->stream) == 0) std::abort();
    size_t kept = 0;
    while (kept < words.size() && orvane_time_trial_ghost_encoder_append(&encoder, words[kept]) == 1) ++kept;
    if (orvane_time_trial_ghost_decoder_init(&decoder, rebuilt->stream, sizeof rebuilt->stream) == 0) std::abort();
    for (size_t i = 0; i < kept; ++i) {
        if (orvane_time_trial_ghost_decoder_next(&decoder, &word) != 1 || word != words[i]) std::abort();
    }
    if (orvane_time_trial_ghost_decoder_next(&decoder, &word) != 0) std::abort();
    return 0;
}
