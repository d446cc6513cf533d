/*
 * Keeps a checksummed record of cup results on disk and works out from it what the player has
 * unlocked. Recording a ceremony loads the record, folds the outcome into a copy in memory and
 * saves when something improved; the access and title queries take a record the caller already
 * holds and touch no file. Lower numbers are better, and 0xFF for an empty slot is above them all,
 * so one "less than" test covers both first results and improvements. Loading checks the stored
 * values before handing them out, and the folding and the queries rely on that.
 */
#include "frontend/gp_progress.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "mods/mod_identity_record.h"

namespace {

// Eight bytes with no terminating zero, so it is compared and copied by length, not as a string.
constexpr char MAGIC[8] = {'T', 'O', 'V', 'A', 'G', 'P', '0', '1'};
constexpr size_t PATH_CAPACITY = 4096;
constexpr size_t IDENTITY_CAPACITY = 4096;
constexpr uint32_t COINS_MAX = 396;
constexpr uint32_t EXTRA_COINS = 100;

// The read buffer is released with std::free, so the owning pointer needs this instead of its
// default delete[].
struct freed {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Looks at catalog 0 alone. cups is a count: 4 tests cups 0..3, 5 tests all of them. An empty slot
// (0xFF) is not gold. The class is used as an index unchecked, so callers must have limited it to
// 0..2 first.
bool gold_in_cups(const orvane_gp_progress& progress, uint32_t engine_class, uint32_t cups) {
    for (uint32_t u = 0; u < cups; ++u)
        if (progress.trophies[0][u][engine_class] != 0) return false;
    return true;
}

}  // namespace

void orvane_gp_progress_init(orvane_gp_progress* progress) {
    if (progress == nullptr) return;
    std::memset(progress->trophies, 0xFF, sizeof progress->trophies);
    std::memset(progress->ranks, 0xFF, sizeof progress->ranks);
    progress->extra_bits = 0;
}

orvane_gp_progress_status orvane_gp_progress_load_with_mods(const char* path, orvane_gp_progress* out,
                                                            orvane_mod_identity* out_identity) {
    if (path == nullptr || *path == '\0' || out == nullptr) return ORVANE_GP_PROGRESS_INVALID_ARGUMENT;
    uint8_t* raw = nullptr;
    size_t size = 0;
    const orvane_file_read_status read = orvane_file_read_bounded(path, ORVANE_GP_PROGRESS_READ_LIMIT, &raw, &size);
    // Takes ownership before the first status test, so each return below releases the buffer.
    std::unique_ptr<uint8_t, freed> bytes(raw);
    if (read == ORVANE_FILE_READ_ABSENT) return ORVANE_GP_PROGRESS_NOT_FOUND;
    if (read == ORVANE_FILE_READ_TOO_LARGE) return ORVANE_GP_PROGRESS_BAD_FORMAT;
    if (read == ORVANE_FILE_READ_INVALID_ARGUMENT) return ORVANE_GP_PROGRESS_INVALID_ARGUMENT;
    if (read != ORVANE_FILE_READ_OK) return ORVANE_GP_PROGRESS_IO_ERROR;

    const uint8_t* p = raw;
    // The size test comes first: the fixed offsets read below all lie inside the 80-byte head.
    if (size < ORVANE_GP_PROGRESS_HEAD_SIZE || std::memcmp(p, MAGIC, 8) != 0) return ORVANE_GP_PROGRESS_BAD_FORMAT;
    const uint16_t version = orvane_le16(p + 8);
    // Version 1 is the bare head; version 2 has the mod identity as text after it.
    if ((version == 1 && size != ORVANE_GP_PROGRESS_HEAD_SIZE) || (version != 1 && version != 2) ||
        orvane_le16(p + 10) != ORVANE_GP_PROGRESS_HEAD_SIZE)
        return ORVANE_GP_PROGRESS_BAD_FORMAT;
    // The sum covers byte 16 to the end of the file, identity included. The 16 bytes before it are
    // magic, version, head size and the sum itself.
    if (tova_fnv1a32(p + 16, size - 16) != orvane_le32(p + 12)) return ORVANE_GP_PROGRESS_BAD_FORMAT;
    orvane_mod_identity identity{ORVANE_MOD_IDENTITY_FORMAT, 0, {}};
    // A version 2 file must name at least one mod, since a save with no mods enabled writes
    // version 1.
    if (version == 2 &&
        (orvane_mod_identity_parse(reinterpret_cast<const char*>(p + ORVANE_GP_PROGRESS_HEAD_SIZE),
                                   size - ORVANE_GP_PROGRESS_HEAD_SIZE, &identity) != 1 ||
         identity.count == 0))
        return ORVANE_GP_PROGRESS_BAD_FORMAT;
    // Filled and checked as a local, so a refused file leaves the caller's record and identity
    // untouched.
    orvane_gp_progress progress{};
    // 30 bytes are 2 catalogs x 5 cups x 3 classes. The file holds them in the array's own order,
    // so changing the dimensions or their order changes the format.
    std::memcpy(progress.trophies, p + 16, 30);
    std::memcpy(progress.ranks, p + 46, 30);
    progress.extra_bits = orvane_le16(p + 76);
    for (size_t i = 0; i < 30; ++i) {
        const uint8_t trophy = (&progress.trophies[0][0][0])[i];
        const uint8_t rank = (&progress.ranks[0][0][0])[i];
        if ((trophy > 2 && trophy != 0xFF) || (rank > 7 && rank != 0xFF)) return ORVANE_GP_PROGRESS_BAD_FORMAT;
    }
    *out = progress;
    if (out_identity != nullptr) *out_identity = identity;
    return ORVANE_GP_PROGRESS_OK;
}

orvane_gp_progress_status orvane_gp_progress_load(const char* path, orvane_gp_progress* out) {
    return orvane_gp_progress_load_with_mods(path, out, nullptr);
}

orvane_gp_progress_status orvane_gp_progress_save(const char* path, const orvane_gp_progress* progress) {
    if (path == nullptr || *path == '\0' || progress == nullptr) return ORVANE_GP_PROGRESS_INVALID_ARGUMENT;
    // Leaves room for a four-character suffix and the terminator: the longest path accepted is
    // 4091 characters.
    if (std::strlen(path) + 4 >= PATH_CAPACITY) return ORVANE_GP_PROGRESS_INVALID_ARGUMENT;
    // make_unique zero-fills the image, so bytes 78 and 79, which no field uses, are written as
    // zero and give a repeatable checksum.
    auto image = std::make_unique<uint8_t[]>(ORVANE_GP_PROGRESS_HEAD_SIZE + IDENTITY_CAPACITY);
    uint8_t* p = image.get();
    size_t identity_length = 0;
    const orvane_mod_identity* current = orvane_mod_identity_current();
    if (current->count > 0)
        identity_length = orvane_mod_identity_format(current, reinterpret_cast<char*>(p + ORVANE_GP_PROGRESS_HEAD_SIZE),
                                                     IDENTITY_CAPACITY);
    const size_t size = ORVANE_GP_PROGRESS_HEAD_SIZE + identity_length;
    std::memcpy(p, MAGIC, 8);
    orvane_put_le16(p + 8, static_cast<uint16_t>(identity_length != 0 ? 2 : 1));
    orvane_put_le16(p + 10, static_cast<uint16_t>(ORVANE_GP_PROGRESS_HEAD_SIZE));
    std::memcpy(p + 16, progress->trophies, 30);
    std::memcpy(p + 46, progress->ranks, 30);
    orvane_put_le16(p + 76, static_cast<uint16_t>(progress->extra_bits));
    // Must follow all writes from byte 16 on, because the sum covers them; the version and head
    // size lie outside it.
    orvane_put_le32(p + 12, tova_fnv1a32(p + 16, size - 16));
    // A damaged file is the player's: it moves aside to "<path>.bad[-n]" instead of being
    // overwritten. One that cannot be read at all is left to the rename, which refuses a folder.
    orvane_gp_progress scratch;
    // The load runs for its status alone; scratch is never read.
    const int damaged = orvane_gp_progress_load(path, &scratch) == ORVANE_GP_PROGRESS_BAD_FORMAT ? 1 : 0;
    return orvane_atomic_write_replacing_damaged(path, p, size, damaged) == ORVANE_ATOMIC_WRITE_OK
               ? ORVANE_GP_PROGRESS_OK
               : ORVANE_GP_PROGRESS_IO_ERROR;
}

// Checks the whole input before changing anything, so a return of 2 leaves the record and the
// flags as they were. The catalog and class come from the parameters; the outcome's own two fields
// are not read here.
int orvane_gp_progress_apply_ceremony(orvane_gp_progress* progress, const orvane_gp_ceremony_outcome* outcome,
                                      uint32_t catalog, uint32_t engine_class, uint8_t out_flags[4]) {
    if (progress == nullptr || outcome == nullptr || out_flags == nullptr || engine_class > 2 || catalog > 1 ||
        outcome->trophy_place > 7 || outcome->cup > 4 || outcome->rank_grade > 7 || outcome->coin_total > COINS_MAX)
        return 2;
    const uint32_t u = outcome->cup;
    // Three bits per cup, one for each class: class 1 in cup 3 is bit 1 + 9 = 10. The highest,
    // class 2 in cup 4, is bit 14 and fits the 16-bit field.
    const uint16_t bit = static_cast<uint16_t>(1u << (engine_class + 3 * u));
    bool extra = false;
    // Tested before the new trophy is stored: the gold that completes the five cups does not count
    // for its own ceremony, and the extra cup needs a later one with 100 coins or more.
    if (outcome->coin_total >= EXTRA_COINS && gold_in_cups(*progress, engine_class, 5) && (progress->extra_bits & bit) == 0) {
        progress->extra_bits = static_cast<uint16_t>(progress->extra_bits | bit);
        extra = true;
    }
    bool trophy = false;
    uint8_t& stored_trophy = progress->trophies[catalog][u][engine_class];
    // Places 3..7 earn no trophy, even into an empty slot. With bronze (2) stored, place 1
    // replaces it, while a later place 2 changes nothing.
    if (outcome->trophy_place <= 2 && outcome->trophy_place < stored_trophy) {
        stored_trophy = static_cast<uint8_t>(outcome->trophy_place);
        trophy = true;
    }
    bool rank = false;
    uint8_t& stored_rank = progress->ranks[catalog][u][engine_class];
    if (outcome->rank_grade < stored_rank) {
        stored_rank = static_cast<uint8_t>(outcome->rank_grade);
        rank = true;
    }
    out_flags[ORVANE_GP_FLAG_TROPHY] = trophy;
    out_flags[ORVANE_GP_FLAG_RANK] = rank;
    out_flags[ORVANE_GP_FLAG_EXTRA] = extra;
    out_flags[ORVANE_GP_FLAG_CHANGED] = trophy || rank || extra;
    return 0;
}

orvane_gp_progress_status orvane_gp_progress_record_ceremony(const char* path, orvane_gp_ceremony_outcome* outcome) {
    if (outcome == nullptr) return ORVANE_GP_PROGRESS_INVALID_ARGUMENT;
    // Catalog 3 has no slot in the record, so the notices are cleared and the file is neither read
    // nor written.
    if (outcome->catalog == 3) {
        outcome->extra_cup_unlocked = 0;
        outcome->fifth_cup_unlocked = 0;
        outcome->reserved[0] = outcome->reserved[1] = 0;
        return ORVANE_GP_PROGRESS_OK;
    }
    orvane_gp_progress progress{};
    orvane_gp_progress_status status = orvane_gp_progress_load(path, &progress);
    // A damaged file counts as a fresh progress (as at start-up); the save keeps it aside.
    if (status == ORVANE_GP_PROGRESS_NOT_FOUND || status == ORVANE_GP_PROGRESS_BAD_FORMAT) {
        orvane_gp_progress_init(&progress);
    } else if (status != ORVANE_GP_PROGRESS_OK) {
        return status;
    }
    const uint32_t k = outcome->engine_class;
    // Remembered before folding, to tell a newly completed set from an old one. The class is
    // tested here because this lookup runs before apply_ceremony validates it.
    const bool gold_before = k <= 2 && gold_in_cups(progress, k, 4);
    uint8_t flags[4] = {};
    if (orvane_gp_progress_apply_ceremony(&progress, outcome, outcome->catalog, k, flags) != 0)
        return ORVANE_GP_PROGRESS_INVALID_ARGUMENT;
    if (flags[ORVANE_GP_FLAG_CHANGED]) {
        status = orvane_gp_progress_save(path, &progress);
        // A failed save returns before the notices are set, so no unlock is announced that did not
        // reach the disk.
        if (status != ORVANE_GP_PROGRESS_OK) return status;
    }
    outcome->extra_cup_unlocked = flags[ORVANE_GP_FLAG_EXTRA];
    // Set when this ceremony completes the set: with gold in cups 0..2 and silver in cup 3, a gold
    // in cup 3 gives 1, and repeating it gives 0.
    outcome->fifth_cup_unlocked = (!gold_before && gold_in_cups(progress, k, 4)) ? 1 : 0;
    outcome->reserved[0] = outcome->reserved[1] = 0;
    return ORVANE_GP_PROGRESS_OK;
}

uint32_t orvane_gp_progress_cup_access(const orvane_gp_progress* progress, uint32_t engine_class) {
    if (progress == nullptr || engine_class > 2) return 0;
    // One bit per cup: 31 is cups 0..4, 15 is cups 0..3.
    return gold_in_cups(*progress, engine_class, 4) ? 31 : 15;
}

uint32_t orvane_gp_progress_extra_cup_access(const orvane_gp_progress* progress, uint32_t engine_class) {
    if (progress == nullptr || engine_class > 2 || !gold_in_cups(*progress, engine_class, 4)) return 0;
    uint32_t access = 0;
    // Gathers one class's bits into a mask by cup: for class 1, stored bits 1 and 7 belong to cups
    // 0 and 2, giving 5.
    for (uint32_t u = 0; u < 5; ++u)
        if (progress->extra_bits & (1u << (engine_class + 3 * u))) access |= 1u << u;
    return access;
}

uint32_t orvane_gp_progress_title_variant(const orvane_gp_progress* progress) {
    if (progress == nullptr) return 0;
    // Both start true and one slot can clear them; an empty slot (0xFF) clears both, so an
    // unplayed cup rules out either variant.
    bool all_rank_zero = true;
    bool all_gold = true;
    for (uint32_t u = 0; u < 5; ++u) {
        for (uint32_t k = 0; k < 3; ++k) {
            if (progress->ranks[0][u][k] != 0) all_rank_zero = false;
            if (progress->trophies[0][u][k] != 0) all_gold = false;
        }
    }
    // The rank test goes first, so a record that meets both conditions gives 2.
    return all_rank_zero ? 2 : all_gold ? 1
                                        : 0;
}

const char* orvane_gp_progress_status_name(int code) {
    switch (code) {
        case 0: return "ok";
        case 1: return "not found";
        case 2: return "invalid argument";
        case 3: return "bad format";
        case 4: return "I/O error";
        default: return "unknown status";
    }
}
