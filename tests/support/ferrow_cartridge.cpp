/*
 * Turns lists of paths and bytes into archives, compressed streams, message files and finally one
 * cartridge image. ferrow_fs_build is the shared core: ferrow_qobx wraps its tables in chunks with
 * offsets from 0, while ferrow_cartridge runs it twice, first to measure the tables and then with
 * the real data address. ferrow_content_default makes the messages, odds and points, and
 * ferrow_inventory_files packs them beside placeholder models into the list that a cartridge is
 * written from. Sizes that depend on later bytes are patched in afterwards, and the header CRC
 * comes last.
 */
#include "support/ferrow_cartridge.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "import_ferrow/wrz_fs.h"
#include "support/le_bytes.h"

namespace {

// Directories live in one vector and refer to each other by index; the root is 0 and its parent is
// -1. entries keeps the order of first appearance, which decides the order in the tables.
struct fs_dir {
    std::string name;
    int parent;
    std::vector<std::pair<bool, size_t>> entries;  // (is directory, directory or file index)
    std::map<std::string, size_t> children;
};

void append(std::vector<uint8_t>& out, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}

void append_chunk(std::vector<uint8_t>& out, const char* magic, const std::vector<uint8_t>& body) {
    append(out, magic, 4);
    le_append32(out, static_cast<uint32_t>(body.size() + 8));
    append(out, body.data(), body.size());
}

// A type-0x11 reference of distance 1 covering `length` (3 to 0x10110) bytes.
void append_run_reference(std::vector<uint8_t>& out, size_t length) {
    // The first byte's upper nibble picks the form, here 1, and the 16 bits of v hold lengths
    // 0x111 to 0x10110. Length 0x10110 gives v = 0xFFFF and the bytes 1F FF F0 00; the last 12
    // bits stay 0, which codes distance 1.
    if (length >= 0x111) {
        const size_t v = length - 0x111;
        out.push_back(static_cast<uint8_t>(0x10 | (v >> 12)));
        out.push_back(static_cast<uint8_t>(v >> 4));
        out.push_back(static_cast<uint8_t>((v & 0xF) << 4));
        out.push_back(0);
    } else if (length >= 0x11) {
        const size_t v = length - 0x11;
        out.push_back(static_cast<uint8_t>(v >> 4));
        out.push_back(static_cast<uint8_t>((v & 0xF) << 4));
        out.push_back(0);
    } else {
        // Lengths 3 to 16 put 2 to 15 in the upper nibble. A length of 2 would give 1 there and
        // read as the four-byte form, so callers must not go below 3.
        out.push_back(static_cast<uint8_t>((length - 1) << 4));
        out.push_back(0);
    }
}

// A 24-bit size of 0 tells the reader that a 32-bit size follows, so an empty stream must use the
// long form too. Size 0x1234 with type 0x11 becomes the word 0x00123411 and a 4-byte header; the
// long form takes 8 bytes.
std::vector<uint8_t> lz77_header(uint8_t type, size_t size, bool extended_size) {
    std::vector<uint8_t> out;
    if (extended_size || size > 0xFFFFFF || size == 0) {
        le_append32(out, type);
        le_append32(out, static_cast<uint32_t>(size));
    } else {
        le_append32(out, static_cast<uint32_t>(size << 8 | type));
    }
    return out;
}

const char* const kCourseFolders[38] = {
    "brisel_course", "quenby_course", "tidrel_course", "gloamet_course", "sandrow_course", "plazzo_course",
    "bumpet_course", "crestel_course", "frimble_course", "tickwen_course", "pallo_course", "zepple_course",
    "arenov_course", "bloomet_course", "trenn_course", "prismel_course", "old_pallo_plx", "old_cudda_t7q",
    "old_orla_qef", "old_venzo_gqb", "old_ringel_plx", "old_slushet_t7q", "old_trenn_qef", "old_nursel_gqb",
    "old_trimm_plx", "old_fudrel_t7q", "old_venzo_qef", "old_zappel_gqb", "old_fudrel_plx", "old_murrow_t7q",
    "old_nimbusel_qef", "old_draxo_gqb", "mini_cubekeep_t7q", "mini_tubbo_gqb", "mini_yardel1", "mini_yardel2",
    "mini_yardel3", "mini_yardel4"};

struct driver_files {
    const char* folder;
    const char* code;
    int archive;
};
const driver_files kDrivers[13] = {{"pallo", "PL", 0}, {"venzo", "VZ", 0}, {"orla", "OR", 0}, {"draxo", "DX", 0}, {"dorrin", "DN", 0}, {"brumo", "BQ", 0}, {"grell", "GL", 0}, {"trenn", "TR", 0}, {"ulmi", "UL", 0}, {"ossic", "OS", 0}, {"skerro", "SK", 0}, {"gizzo", "GZ", 0}, {"drummel", "DM", 1}};

std::vector<uint8_t> magic_file(const char* magic, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), magic, 4);
    return bytes;
}

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// The used size at 0x80 must be at least 0x8000, or the unsigned length wraps; the closing byte in
// ferrow_cartridge keeps it above. A changed title or CRC leaves the digest as it was.
std::string ferrow_image_digest(const std::vector<uint8_t>& image) {
    uint8_t digest[20];
    char hex[41];
    tova_sha1(image.data() + 0x8000, orvane_le32(image.data() + 0x80) - 0x8000, digest);
    tova_hex(digest, sizeof digest, hex);
    return hex;
}

const char* ferrow_course_folder(size_t i) { return kCourseFolders[i]; }

// Works in three passes: the directory tree, the file IDs, then the tables and data. data_base
// only shifts the allocation offsets, so the table sizes are the same for any base. Equal paths
// are not merged; each gets its own entry and ID.
ferrow_fs ferrow_fs_build(const std::vector<ferrow_file>& files, uint32_t data_base) {
    std::vector<fs_dir> dirs{{"", -1, {}, {}}};
    for (size_t f = 0; f < files.size(); ++f) {
        size_t dir = 0;
        std::string rest = files[f].path;
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1)) {
            const std::string part = rest.substr(0, slash);
            auto found = dirs[dir].children.find(part);
            if (found == dirs[dir].children.end()) {
                dirs.push_back({part, static_cast<int>(dir), {}, {}});
                const size_t index = dirs.size() - 1;
                dirs[dir].children[part] = index;
                dirs[dir].entries.push_back({true, index});
                dir = index;
            } else {
                dir = found->second;
            }
        }
        dirs[dir].entries.push_back({false, f});
    }
    // File IDs run directory by directory, in each directory's entry order.
    std::vector<uint32_t> first_id(dirs.size());
    // Maps a file ID to its index in files. For the paths a/x and y the root lists directory a and
    // file y, so y gets ID 0 and a/x gets ID 1: order is {1, 0} and first_id is {0, 1}.
    std::vector<size_t> order;
    for (size_t d = 0; d < dirs.size(); ++d) {
        first_id[d] = static_cast<uint32_t>(order.size());
        for (const auto& entry : dirs[d].entries)
            if (!entry.first) order.push_back(entry.second);
    }
    ferrow_fs fs;
    fs.name_table.assign(8 * dirs.size(), 0);
    for (size_t d = 0; d < dirs.size(); ++d) {
        le_put32(fs.name_table, 8 * d, static_cast<uint32_t>(fs.name_table.size()));
        le_put16(fs.name_table, 8 * d + 4, first_id[d]);
        // The root has no parent, so this field holds the number of directories instead; the
        // others hold their parent's ID, 0xF000 plus its index.
        le_put16(fs.name_table, 8 * d + 6, d == 0 ? dirs.size() : 0xF000 | dirs[d].parent);
        for (const auto& entry : dirs[d].entries) {
            const std::string name = entry.first ? dirs[entry.second].name
                                                 : files[entry.second].path.substr(files[entry.second].path.rfind('/') + 1);
            // The low 7 bits hold the length and bit 7 marks a directory, so names must be 1 to
            // 127 bytes long; a length byte of 0 would end the list early. A directory named data
            // is written as 84, its four letters and its 16-bit ID.
            fs.name_table.push_back(static_cast<uint8_t>(name.size() | (entry.first ? 0x80 : 0)));
            append(fs.name_table, name.data(), name.size());
            if (entry.first) le_append16(fs.name_table, 0xF000 | entry.second);
        }
        fs.name_table.push_back(0);
    }
    // Entries are written in ID order, and the end is taken before the padding. With base 0x8000 a
    // first file of 5 bytes gets 0x8000 and 0x8005, and the next one starts at 0x8008.
    for (size_t f : order) {
        le_append32(fs.allocation_table, static_cast<uint32_t>(data_base + fs.data.size()));
        append(fs.data, files[f].bytes.data(), files[f].bytes.size());
        le_append32(fs.allocation_table, static_cast<uint32_t>(data_base + fs.data.size()));
        while (fs.data.size() % 4 != 0) fs.data.push_back(0);
    }
    return fs;
}

std::vector<uint8_t> ferrow_qobx_raw(const std::vector<uint8_t>& allocation_table,
                                     const std::vector<uint8_t>& name_table, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> btaf;
    le_append16(btaf, static_cast<uint32_t>(allocation_table.size() / 8));
    le_append16(btaf, 0);
    append(btaf, allocation_table.data(), allocation_table.size());
    std::vector<uint8_t> out;
    append(out, "QOBX", 4);
    le_append16(out, 0xFFFE);
    le_append16(out, 0x0100);
    le_append32(out, 0);
    le_append16(out, 16);
    le_append16(out, 3);
    append_chunk(out, "BTAF", btaf);
    append_chunk(out, "BTNF", name_table);
    append_chunk(out, "GMIF", data);
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> ferrow_qobx(const std::vector<ferrow_file>& files) {
    const ferrow_fs fs = ferrow_fs_build(files, 0);
    return ferrow_qobx_raw(fs.allocation_table, fs.name_table, fs.data);
}

std::vector<uint8_t> ferrow_lz77_literal(const std::vector<uint8_t>& bytes, uint8_t type, bool extended_size) {
    std::vector<uint8_t> out = lz77_header(type, bytes.size(), extended_size);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 8 == 0) out.push_back(0);
        out.push_back(bytes[i]);
    }
    return out;
}

// Each run is one literal followed by references that repeat it. Six equal bytes b give two
// tokens, the literal and a reference of length 5, so after the header come 40 b 40 00: the first
// 40 is the flag byte with its second bit set.
std::vector<uint8_t> ferrow_lz77_runs(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out = lz77_header(0x11, bytes.size(), false);
    size_t flag_at = 0;
    int tokens = 8;
    // Must run before a token's bytes are pushed, because the flag byte stands before its group.
    // Its place is kept as an index since out may move as it grows.
    const auto token = [&](bool reference) {
        if (tokens == 8) {
            flag_at = out.size();
            out.push_back(0);
            tokens = 0;
        }
        if (reference) out[flag_at] |= static_cast<uint8_t>(0x80 >> tokens);
        ++tokens;
    };
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        token(false);
        out.push_back(bytes[i]);
        size_t left = run - 1;
        // Up to two bytes left over are too short for a reference and become literals. A run of
        // 0x10113 leaves 0x10112 after its first literal: one reference of 0x10110, then two
        // literals.
        while (left >= 3) {
            const size_t take = left < 0x10110 ? left : 0x10110;
            token(true);
            append_run_reference(out, take);
            left -= take;
        }
        for (; left > 0; --left) {
            token(false);
            out.push_back(bytes[i]);
        }
        i += run;
    }
    return out;
}

std::vector<uint8_t> ferrow_message(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t unit : text) le_append16(out, unit);
    le_append16(out, 0);
    return out;
}

// Text offsets count from the start of the DAT1 body. Two messages of 12 bytes each get offsets 2
// and 14, and each INF1 entry is 8 bytes: the offset and a zero word.
std::vector<uint8_t> ferrow_bmg(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<uint8_t> inf;
    le_append16(inf, static_cast<uint32_t>(messages.size()));
    le_append16(inf, 8);
    le_append32(inf, 0);
    std::vector<uint8_t> dat{0, 0};  // offset 0 holds an empty text
    for (const auto& message : messages) {
        le_append32(inf, static_cast<uint32_t>(dat.size()));
        le_append32(inf, 0);
        append(dat, message.data(), message.size());
    }
    std::vector<uint8_t> out;
    append(out, "MESGbmg1", 8);
    le_append32(out, 0);
    le_append32(out, 2);
    out.push_back(2);
    out.resize(32, 0);
    append_chunk(out, "INF1", inf);
    append_chunk(out, "DAT1", dat);
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    return out;
}

// Call it after the last header change, as the CRC covers the title, the table offsets and the
// used size. The image must be at least 0x160 bytes long.
void ferrow_set_header_crc(std::vector<uint8_t>& image) {
    le_put16(image, 0x15E, wrz_crc16(image.data(), 0x15E));
}

std::vector<uint8_t> ferrow_cartridge(const std::vector<ferrow_file>& files, const std::string& title,
                                      const std::string& code) {
    ferrow_fs probe = ferrow_fs_build(files, 0);
    const size_t tables_end = 0x200 + probe.name_table.size() + probe.allocation_table.size();
    // Tables that would pass 0x8000 push the files up to the next multiple of 0x100: an end of
    // 0x8001 gives 0x8100. Either base is a multiple of 4, so files stay aligned in the image.
    const uint32_t data_base = static_cast<uint32_t>(tables_end <= 0x8000 ? 0x8000 : (tables_end + 0xFF) & ~size_t{0xFF});
    const ferrow_fs fs = ferrow_fs_build(files, data_base);
    std::vector<uint8_t> image(data_base, 0);
    std::memcpy(image.data(), title.data(), title.size() < 12 ? title.size() : 12);
    std::memcpy(image.data() + 0x0C, code.data(), code.size() < 4 ? code.size() : 4);
    const size_t name_at = 0x200;
    const size_t fat_at = name_at + fs.name_table.size();
    std::memcpy(image.data() + name_at, fs.name_table.data(), fs.name_table.size());
    std::memcpy(image.data() + fat_at, fs.allocation_table.data(), fs.allocation_table.size());
    le_put32(image, 0x40, static_cast<uint32_t>(name_at));
    le_put32(image, 0x44, static_cast<uint32_t>(fs.name_table.size()));
    le_put32(image, 0x48, static_cast<uint32_t>(fat_at));
    le_put32(image, 0x4C, static_cast<uint32_t>(fs.allocation_table.size()));
    append(image, fs.data.data(), fs.data.size());
    image.push_back(0);  // the used size always passes 0x8000
    le_put32(image, 0x80, static_cast<uint32_t>(image.size()));
    ferrow_set_header_crc(image);
    return image;
}

std::vector<uint8_t> ferrow_slot_table(uint8_t places, const std::vector<uint8_t>& odds) {
    std::vector<uint8_t> out{places, 18};
    append(out, odds.data(), odds.size());
    out.resize(2 + size_t{places} * 18, 0);
    return out;
}

ferrow_content ferrow_content_default() {
    ferrow_content content;
    for (int i = 0; i < 83; ++i) content.common.push_back(ferrow_message(ascii16("Message " + std::to_string(i))));
    for (int cup = 0; cup < 8; ++cup) content.common[37 + cup] = ferrow_message(ascii16("Cup " + std::to_string(cup)));
    for (int c = 0; c < 38; ++c) content.common[45 + c] = ferrow_message(ascii16("Course " + std::to_string(c)));
    content.common[45] = ferrow_message(u"\xE037\xE038Ring");
    for (int d = 0; d < 13; ++d) content.common[20 + d] = ferrow_message(ascii16("Driver " + std::to_string(d)));
    for (int k = 0; k < 42; ++k) content.kart_select.push_back(ferrow_message(ascii16("Kart " + std::to_string(k))));
    content.item_slots.push_back(9);
    for (int table = 0; table < 9; ++table) {
        const uint8_t places = table >= 7 ? 3 : 8;
        std::vector<uint8_t> odds(size_t{places} * 18, 0);
        // Odds are stored item by item, so item 2 at place 1 of 8 lands at index 17 with value 4.
        // Items 16 and 17 keep odds of 0.
        for (int k = 0; k < 16; ++k)
            for (int p = 0; p < places; ++p) odds[size_t(k) * places + p] = static_cast<uint8_t>(k + p + 1);
        const auto bytes = ferrow_slot_table(places, odds);
        content.item_slots.insert(content.item_slots.end(), bytes.begin(), bytes.end());
    }
    content.rank_points = {'Q', 'O', 'B', 'P', 16, 0, 0, 0, 15, 12, 10, 8, 6, 4, 2, 1};
    return content;
}

std::vector<ferrow_file> ferrow_inventory_files(const ferrow_content& content) {
    std::vector<ferrow_file> rom;
    rom.push_back({"data/Main2D_us.carc", ferrow_qobx({{"common.bmg", ferrow_bmg(content.common)}})});
    rom.push_back({"data/CharacterKartSelect_us.carc", ferrow_qobx({{"kart_select.bmg", ferrow_bmg(content.kart_select)}})});
    rom.push_back({"data/MainRace.carc", ferrow_lz77_literal(ferrow_qobx({{"Item/ItemSlotList.dat", content.item_slots},
                                                                          {"rankpoint.rpt", content.rank_points}}),
                                                             0x10)});
    std::vector<uint8_t> collision(0x3C, 0);
    collision[0] = 0x3C;
    const std::vector<ferrow_file> course{{"course_model.vqmdl", magic_file("BMD0", 16)},
                                          {"course_map.qom", magic_file("QOMD", 16)},
                                          {"course_collision.kcl", collision}};
    std::vector<uint8_t> archive = ferrow_qobx(course);
    if (content.course_archive_size > archive.size()) {
        // A padding file brings the decoded archive to exactly the size asked for; its name and
        // allocation entry take 16 bytes besides its data.
        const size_t overhead = archive.size() + 16;
        // The size asked for must be a multiple of 4 and at least 16 above the plain archive,
        // which is 224 bytes. For 1024 the overhead is 240 and the padding 784; an unaligned size
        // would be rounded up and meet the throw below.
        std::vector<ferrow_file> padded = course;
        padded.push_back({"padding", std::vector<uint8_t>(content.course_archive_size - overhead, 0)});
        archive = ferrow_qobx(padded);
        if (archive.size() != content.course_archive_size) throw std::logic_error("course archive padding");
    }
    const std::vector<uint8_t> packed = ferrow_lz77_runs(archive);
    for (const char* folder : kCourseFolders) {
        rom.push_back({std::string("data/Course/") + folder + ".carc", packed});
        rom.push_back({std::string("data/Course/") + folder + "Tex.carc",
                       ferrow_qobx({{"course_model.vqtex", magic_file("BTX0", 16)}})});
    }
    std::vector<ferrow_file> kart_models[2];
    for (const driver_files& driver : kDrivers) {
        kart_models[driver.archive].push_back(
            {std::string("character/") + driver.folder + "/P_" + driver.code + ".vqmdl", magic_file("BMD0", 16)});
    }
    rom.push_back({"data/KartModelSub.carc", ferrow_qobx(kart_models[0])});
    rom.push_back({"data/KartModelMain.carc", ferrow_qobx(kart_models[1])});
    rom.push_back({"data/Sound/sound_data.sdat", magic_file("SDAT", 64)});
    return rom;
}
