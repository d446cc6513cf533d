/*
 * Reads and writes ghost files, each a fixed header, one input record and an optional text naming
 * the mods it was recorded with. Readers share one parser, which checks sizes and hashes before
 * the caller gets a record; given an expected key, it also compares that key and the current mods.
 * Writers share one routine that looks at the file in place, builds a complete image and hands it
 * to the record store to put over the path. The step function of the save prompt stands apart: it
 * touches no file and only tells its caller what to do.
 */
#include "hosts/ghost_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file_read.h"
#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "mods/mod_identity_record.h"

namespace {

// Holds exactly eight characters and no terminator, so it is compared and copied by length, not as
// a string.
constexpr char MAGIC[8] = {'T', 'O', 'V', 'A', 'G', 'H', '0', '1'};

// The buffer from the bounded file read is released with free, not delete.
struct freed {
    void operator()(uint8_t* p) const { std::free(p); }
};

// What a file holds besides the record. read_ghost fills it while checking, so after a failure it
// may be partly set and must not be used.
struct parsed_ghost {
    orvane_time_trial_record_key key;
    orvane_mod_identity identity;
};

// The reading shared by load, inspect, the mods query and the refusal text. With an expected
// key the file must also be compatible with it and carry the current mods.
orvane_time_trial_store_status read_ghost(const char* path, const orvane_time_trial_record_key* expected,
                                          orvane_time_trial_ghost_record* record, parsed_ghost& out) {
    // A version 1 file has no mod text, so it keeps this empty identity and is compared with the
    // current mods as such.
    out.identity = orvane_mod_identity{ORVANE_MOD_IDENTITY_FORMAT, 0, {}};
    if (path == nullptr || record == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    // Cleared first, and filled only after the last check has passed, so a failed read leaves
    // zeros and never a half-checked record.
    std::memset(record, 0, sizeof *record);

    uint8_t* raw = nullptr;
    size_t size = 0;
    const orvane_file_read_status read = orvane_file_read_bounded(path, ORVANE_GHOST_FILE_READ_LIMIT, &raw, &size);
    // Takes ownership before the status is looked at, so each return below frees the buffer.
    std::unique_ptr<uint8_t, freed> bytes(raw);
    if (read == ORVANE_FILE_READ_ABSENT) return ORVANE_TIME_TRIAL_STORE_MISSING;
    if (read == ORVANE_FILE_READ_INVALID_ARGUMENT || read == ORVANE_FILE_READ_TOO_LARGE)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    if (read != ORVANE_FILE_READ_OK) return ORVANE_TIME_TRIAL_STORE_IO_ERROR;

    const uint8_t* p = raw;
    // Must come before any header field is read: 4192 bytes cover header and record, so the fixed
    // offsets below lie inside the buffer.
    if (size < ORVANE_GHOST_FILE_BASE_SIZE) return ORVANE_TIME_TRIAL_STORE_INVALID;
    const uint32_t identity_length = orvane_le32(p + 88);
    // The size must fit exactly: a mod text of 100 bytes calls for a file of 4292, and the header
    // repeats that total at offset 12. Missing or extra bytes make the file invalid.
    if (size != ORVANE_GHOST_FILE_BASE_SIZE + identity_length || std::memcmp(p, MAGIC, 8) != 0)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    const uint32_t version = orvane_le32(p + 8);
    const uint32_t identity_hash = orvane_le32(p + 92);
    const uint8_t* identity_text = p + ORVANE_GHOST_FILE_BASE_SIZE;
    // Version 1 is the form without mod text, so length and hash must both be 0. Version 2 needs 1
    // to 4095 bytes of text, whose hash is checked before the text is parsed.
    if (version == 1) {
        if (identity_length != 0 || identity_hash != 0) return ORVANE_TIME_TRIAL_STORE_INVALID;
    } else {
        if (version != 2 || identity_length < 1 || identity_length > ORVANE_GHOST_FILE_IDENTITY_MAX ||
            tova_fnv1a32(identity_text, identity_length) != identity_hash ||
            orvane_mod_identity_parse(reinterpret_cast<const char*>(identity_text), identity_length, &out.identity) != 1)
            return ORVANE_TIME_TRIAL_STORE_INVALID;
    }
    if (orvane_le32(p + 12) != size || orvane_le32(p + 80) != ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE)
        return ORVANE_TIME_TRIAL_STORE_INVALID;

    // The key fills offsets 16 to 79: eight little-endian words, then the 32-byte digest.
    for (int i = 0; i < 8; ++i) out.key.words[i] = orvane_le32(p + 16 + 4 * i);
    std::memcpy(out.key.content_digest, p + 48, 32);
    // Stands before the record checks, so a file with both a foreign key and a broken record is
    // reported as incompatible, not as invalid.
    if (expected != nullptr && (orvane_time_trial_record_key_compatible(&out.key, expected) != 1 ||
                                orvane_mod_identity_equal(&out.identity, orvane_mod_identity_current()) != 1))
        return ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;

    const uint8_t* stored = p + ORVANE_GHOST_FILE_HEADER_SIZE;
    orvane_time_trial_ghost_record candidate;
    std::memcpy(&candidate, stored, sizeof candidate);
    // The record must match its hash and agree with the key around it. Its course is compared with
    // the low byte of key word 0, so a word of 261 would go with course 5; write_record is
    // stricter and refuses words above 255.
    if (out.key.words[6] > 7 || tova_fnv1a32(stored, ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE) != orvane_le32(p + 84) ||
        orvane_time_trial_ghost_record_time(&candidate) == 0 ||
        orvane_time_trial_ghost_record_course(&candidate) != (out.key.words[0] & 0xFFu) ||
        orvane_time_trial_ghost_record_driver(&candidate) != out.key.words[6] % 8)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    *record = candidate;
    return ORVANE_TIME_TRIAL_STORE_OK;
}

// What a write does about a file already in place. Update and save have a damaged one set aside,
// update alone weighs a valid one against the candidate, and replace ignores what reading it gave.
enum write_mode { MODE_UPDATE = 0,
                  MODE_SAVE = 1,
                  MODE_REPLACE = 2 };

// candidate and out_stored must be different objects, because out_stored is zeroed before
// candidate is copied. On success out_stored holds what the file now contains, the old ghost or
// the new one; if a step after the argument checks fails, it stays zero.
orvane_time_trial_store_status write_record(write_mode mode, const char* path, const orvane_time_trial_record_key* key,
                                            const orvane_time_trial_ghost_record* candidate,
                                            orvane_time_trial_ghost_record* out_stored, uint32_t* out_saved) {
    if (path == nullptr || key == nullptr || candidate == nullptr || out_stored == nullptr ||
        (mode == MODE_UPDATE && out_saved == nullptr))
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    // Demands the same agreement between key and record as read_ghost, before anything is written,
    // so that a file built here is not refused later for a mismatch.
    if (key->words[0] > 255 || key->words[6] > 7 || orvane_time_trial_ghost_record_time(candidate) == 0 ||
        orvane_time_trial_ghost_record_course(candidate) != key->words[0] ||
        orvane_time_trial_ghost_record_driver(candidate) != key->words[6] % 8)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    if (out_saved != nullptr) *out_saved = 0;
    std::memset(out_stored, 0, sizeof *out_stored);

    auto stored = std::make_unique<orvane_time_trial_ghost_record>();
    parsed_ghost existing{};
    const orvane_time_trial_store_status status = read_ghost(path, key, stored.get(), existing);
    // Only update can stop here: the stored ghost stays, the caller gets a copy of it, and
    // out_saved remains 0.
    if (mode == MODE_UPDATE && status == ORVANE_TIME_TRIAL_STORE_OK &&
        orvane_time_trial_ghost_should_replace(stored.get(), candidate) != 1) {
        *out_stored = *stored;
        return ORVANE_TIME_TRIAL_STORE_OK;
    }
    // A damaged ghost would block every new one on the course: it is kept aside as "<path>.bad[-n]".
    // So is one whose key or mods differ from the ones its name carries: it is damaged for that name.
    const int damaged = mode != MODE_REPLACE && (status == ORVANE_TIME_TRIAL_STORE_INVALID ||
                                                 status == ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE)
                            ? 1
                            : 0;
    // What still stops here is a file that could not be read: its content is unknown, so it is not
    // overwritten. A missing file passes and gets created.
    if (mode != MODE_REPLACE && !damaged && status != ORVANE_TIME_TRIAL_STORE_OK &&
        status != ORVANE_TIME_TRIAL_STORE_MISSING)
        return status;

    // The builder clears all 8288 bytes, so the buffer needs that size even when there is no mod
    // text.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[ORVANE_GHOST_FILE_READ_LIMIT]());
    if (!image) return ORVANE_TIME_TRIAL_STORE_IO_ERROR;
    // The image carries the mods enabled now, which are the ones a later load compares with.
    const size_t size = orvane_time_trial_ghost_file_build(key, candidate, orvane_mod_identity_current(), image.get());
    if (size == 0) return ORVANE_TIME_TRIAL_STORE_INVALID;
    const orvane_time_trial_store_status written = orvane_time_trial_store_write_over(path, image.get(), size, damaged);
    if (written != ORVANE_TIME_TRIAL_STORE_OK) return written;
    *out_stored = *candidate;
    // Set only after the write has succeeded, so 1 means that the candidate is in the file.
    if (out_saved != nullptr) *out_saved = 1;
    return ORVANE_TIME_TRIAL_STORE_OK;
}

}  // namespace

// Lays out the fields that read_ghost checks. The result is 4192 bytes without mod text and, for
// example, 4292 with 100 bytes of it.
size_t orvane_time_trial_ghost_file_build(const orvane_time_trial_record_key* key,
                                          const orvane_time_trial_ghost_record* record,
                                          const orvane_mod_identity* identity, uint8_t* out) {
    if (key == nullptr || record == nullptr || out == nullptr) return 0;
    std::memset(out, 0, ORVANE_GHOST_FILE_READ_LIMIT);
    size_t identity_length = 0;
    if (identity != nullptr && identity->count > 0) {
        // The identity area holds up to 4095 bytes; formatting needs room for a terminator too.
        identity_length = orvane_mod_identity_format(identity, reinterpret_cast<char*>(out + ORVANE_GHOST_FILE_BASE_SIZE),
                                                     ORVANE_GHOST_FILE_IDENTITY_MAX + 1);
        if (identity_length == 0) return 0;
        // The longest text, 4095 bytes, puts this terminator at offset 8287, the last byte of the
        // buffer. It is not counted in the size, so it is not part of the file.
        out[ORVANE_GHOST_FILE_BASE_SIZE + identity_length] = 0;
    }
    const size_t size = ORVANE_GHOST_FILE_BASE_SIZE + identity_length;
    std::memcpy(out, MAGIC, 8);
    // The version follows from the text: with none, it is 1 and the length and hash fields below
    // become 0, as the reader requires.
    orvane_put_le32(out + 8, identity_length != 0 ? 2 : 1);
    orvane_put_le32(out + 12, static_cast<uint32_t>(size));
    for (int i = 0; i < 8; ++i) orvane_put_le32(out + 16 + 4 * i, key->words[i]);
    std::memcpy(out + 48, key->content_digest, 32);
    orvane_put_le32(out + 80, ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE);
    std::memcpy(out + ORVANE_GHOST_FILE_HEADER_SIZE, record, ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE);
    // Hashes the copy in the image, so the record has to be in place first.
    orvane_put_le32(out + 84, tova_fnv1a32(out + ORVANE_GHOST_FILE_HEADER_SIZE, ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE));
    orvane_put_le32(out + 88, static_cast<uint32_t>(identity_length));
    orvane_put_le32(out + 92, identity_length != 0 ? tova_fnv1a32(out + ORVANE_GHOST_FILE_BASE_SIZE, identity_length) : 0);
    return size;
}

orvane_time_trial_store_status orvane_time_trial_ghost_store_load(const char* path,
                                                                  const orvane_time_trial_record_key* key,
                                                                  orvane_time_trial_ghost_record* out_record) {
    // A null key must stop here, because read_ghost takes null as a request to skip the comparison
    // of key and mods.
    if (key == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    auto parsed = std::make_unique<parsed_ghost>();
    return read_ghost(path, key, out_record, *parsed);
}

orvane_time_trial_store_status orvane_time_trial_ghost_store_inspect(const char* path,
                                                                     orvane_time_trial_ghost_info* out_info,
                                                                     orvane_time_trial_ghost_record* out_record) {
    if (out_info == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    std::memset(out_info, 0, sizeof *out_info);
    auto parsed = std::make_unique<parsed_ghost>();
    const orvane_time_trial_store_status status = read_ghost(path, nullptr, out_record, *parsed);
    // read_ghost refuses a null record, so out_record can be read once this test is passed. On
    // failure the info stays zeroed.
    if (status != ORVANE_TIME_TRIAL_STORE_OK) return status;
    out_info->key = parsed->key;
    out_info->roster_driver = orvane_time_trial_ghost_record_roster_driver(out_record);
    return status;
}

orvane_time_trial_store_status orvane_time_trial_ghost_store_mods(const char* path,
                                                                  orvane_mod_identity* out_identity) {
    if (out_identity == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    auto parsed = std::make_unique<parsed_ghost>();
    // Needed only as a place to read into. The whole file is still checked, so a broken record
    // also keeps the mods from being reported, and out_identity is left as it was.
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    const orvane_time_trial_store_status status = read_ghost(path, nullptr, record.get(), *parsed);
    if (status == ORVANE_TIME_TRIAL_STORE_OK) *out_identity = parsed->identity;
    return status;
}

int orvane_time_trial_ghost_store_describe_refusal(const char* path, char* text, size_t size) {
    if (text == nullptr || size == 0) return 0;
    text[0] = '\0';
    auto parsed = std::make_unique<parsed_ghost>();
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    if (read_ghost(path, nullptr, record.get(), *parsed) != ORVANE_TIME_TRIAL_STORE_OK) return 0;
    if (orvane_mod_identity_equal(&parsed->identity, orvane_mod_identity_current()) == 1) return 0;
    char recorded[1024];
    char enabled[1024];
    orvane_mod_identity_describe(&parsed->identity, recorded, sizeof recorded);
    orvane_mod_identity_describe(orvane_mod_identity_current(), enabled, sizeof enabled);
    // Long lists are cut to fit, yet the result is still 1, so a caller that needs just the answer
    // may pass a tiny buffer.
    std::snprintf(text, size, "recorded with mods [%s]; enabled mods [%s]", recorded, enabled);
    return 1;
}

orvane_time_trial_store_status orvane_time_trial_ghost_store_update(
    const char* path, const orvane_time_trial_record_key* key, const orvane_time_trial_ghost_record* candidate,
    orvane_time_trial_ghost_record* out_stored, uint32_t* out_saved) {
    return write_record(MODE_UPDATE, path, key, candidate, out_stored, out_saved);
}

orvane_time_trial_store_status orvane_time_trial_ghost_store_save(const char* path,
                                                                  const orvane_time_trial_record_key* key,
                                                                  const orvane_time_trial_ghost_record* candidate,
                                                                  orvane_time_trial_ghost_record* out_stored) {
    // Needs no out_saved: in this mode OK already means that the candidate was written.
    return write_record(MODE_SAVE, path, key, candidate, out_stored, nullptr);
}

orvane_time_trial_store_status orvane_time_trial_ghost_store_replace(
    const char* path, const orvane_time_trial_record_key* key, const orvane_time_trial_ghost_record* candidate,
    orvane_time_trial_ghost_record* out_stored) {
    return write_record(MODE_REPLACE, path, key, candidate, out_stored, nullptr);
}

// Handles one layer per step, the topmost first: the confirm box, then the erase list, then the
// prompt itself. Results 1 to 3 are requests; status and stored_count are not changed here, so the
// caller has to act and then update them.
int orvane_time_trial_ghost_save_tick(orvane_time_trial_ghost_save_prompt* prompt, orvane_button_word pressed) {
    if (prompt == nullptr) return 0;
    auto& p = *prompt;
    const bool a = (pressed & ORVANE_BUTTON_A) != 0;
    const bool b = (pressed & ORVANE_BUTTON_B) != 0;
    if (p.confirm_open) {
        // Tested before A, so pressing both cancels.
        if (b) {
            p.confirm_open = 0;
            return 0;
        }
        // The choice moves before A is looked at, so Right and A in one step confirm yes. With
        // Left and Right together, Right wins.
        if (pressed & ORVANE_BUTTON_LEFT) p.confirm_yes = 0;
        if (pressed & ORVANE_BUTTON_RIGHT) p.confirm_yes = 1;
        if (a) {
            p.confirm_open = 0;
            // The list stays open beneath the box, which is how an erase (2) is told from a save
            // (1). It remains open after a 2, and closes on the next step if stored_count has
            // dropped to 0.
            if (p.confirm_yes) return p.erase_list_open ? 2 : 1;
        }
        return 0;
    }
    if (p.erase_list_open) {
        if (p.stored_count == 0) {
            p.erase_list_open = 0;
            return 0;
        }
        // The library lists at most ten ids, so the cursor wraps within those even when more are
        // stored. n is at least 1 here, which the divisions need.
        const uint32_t n = p.stored_count < 10 ? p.stored_count : 10;
        // Adding n - 1 steps back without going below zero: with 3 entries, Up from 0 gives 2 and
        // Down from 2 gives 0.
        if (pressed & ORVANE_BUTTON_UP) p.erase_cursor = static_cast<uint8_t>((p.erase_cursor + n - 1) % n);
        if (pressed & ORVANE_BUTTON_DOWN) p.erase_cursor = static_cast<uint8_t>((p.erase_cursor + 1) % n);
        if (b) {
            p.erase_list_open = 0;
            return 0;
        }
        if (a) {
            p.confirm_open = 1;
            // The box opens on no, so a second press of A alone closes it without erasing.
            p.confirm_yes = 0;
        }
        return 0;
    }
    if (!a) return b ? 3 : 0;
    if (p.status == 2) {
        p.erase_list_open = 1;
        p.erase_cursor = 0;
    }
    if (b) return 3;
    // Ready and failed both open the box, so a failed save can be tried again. In states 1 and 4,
    // A does nothing.
    if (p.status == 0 || p.status == 3) {
        p.confirm_open = 1;
        p.confirm_yes = 0;
    }
    return 0;
}
