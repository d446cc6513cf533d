/*
 * Builds the items, drivers, karts, effects and sound that go into a full synthetic cartridge, and
 * runs the importer on a finished image. ferrow_whole_cartridge starts from the inventory's
 * placeholder files and replaces them by path with course, driver, item, effect and sound files
 * before it writes the image. Replacement swaps whole archives, so files that must survive, such
 * as the item slot list, are handed to the builder of the new archive. The sdat_ helpers make the
 * parts of a sound archive, which ferrow_sdat binds together by file index.
 */
#include "support/ferrow_content.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "pack/asset_pack.h"
#include "support/course3d_tables.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

using triangle = std::array<std::array<int32_t, 3>, 3>;

// Two triangles that share the edge from x = -2048 to 2048, both wound the same way, so they face
// the same side.
const std::vector<triangle> diamond = {{{{-2048, 0, 0}, {2048, 0, 0}, {0, 2048, 0}}},
                                       {{{-2048, 0, 0}, {0, -2048, 0}, {2048, 0, 0}}}};

// missing is compared with the whole path without its extension, so Item/it_star leaves a model
// out and it_star does not. The object inside the file is named after the last part alone.
void add(std::vector<ferrow_file>& files, const ferrow_item_options& o, const std::string& model) {
    if (model == o.missing) return;
    const auto slash = model.rfind('/');
    // Textured in their own files: the item window shows the icon banks' images.
    files.push_back({model + ".vqmdl", ferrow_object_model(model.substr(slash == std::string::npos ? 0 : slash + 1),
                                                           diamond, "item", "item_pl", true)});
}

}  // namespace

std::string ferrow_run_on_rom(const std::vector<uint8_t>& image,
                              const std::function<void(ri_context*, const wrz_file_table*)>& body,
                              std::vector<raw_pack_entry>* entries) {
    std::string message;
    tova_rom_import_result result{};
    const int status = run_import(
        image, [&](ri_context* ctx) {
            wrz_cartridge_header header;
            wrz_header(ctx, ctx->source, ctx->source_size, &header);
            wrz_file_table rom;
            wrz_rom_fs(&rom, ctx, ctx->source, ctx->source_size, &header);
            body(ctx, &rom);
            ri_group_stamp(ctx);
        },
        &message, &result);
    // Status 1 is the only case that opens and frees the result, and the free waits until the pack
    // has been read. entries is written only if the pack opens; otherwise it keeps what the caller
    // had.
    if (status == 1) {
        orvane_asset_pack view{};
        if (orvane_asset_pack_open(result.bytes, result.size, &view) != 0) message = "the built pack does not open";
        else if (entries != nullptr) *entries = c3d_pack_entries(view);
        tova_rom_import_free(&result);
    }
    return message;
}

// race_extra goes into the same MainRace.carc as the models, because ferrow_put_file replaces that
// archive whole and would drop files packed earlier.
std::vector<ferrow_file> ferrow_item_files(const ferrow_item_options& o, const std::vector<ferrow_file>& race_extra) {
    std::vector<ferrow_file> race = race_extra, kart, mapobj;
    for (const char* m : {"Item/it_vessk_g", "Item/it_vessk_r", "Item/vessk_w", "Item/it_banana", "Item/it_star",
                          "Item/it_gholla", "Item/it_f_box", "Item/it_bomb", "Item/it_squibb",
                          "effect/bombcore/bombcore", "Item/squib_tintel", "Item/it_vessk_w", "Item/it_zappel",
                          "Item/it_zappel_p", "Item/it_thunder", "Item/it_ramshot"})
        add(race, o, m);
    add(kart, o, "character/common/RamshotItem");
    add(mapobj, o, "itembox");
    add(mapobj, o, "itembox_hahen");
    if (o.animated_box)
        mapobj.push_back({"itembox.vqjnt", kestin_animation_file("BCA0", "JNT0", {{"idle", kestin_joint_body({}, {}, {}, 2)}})});
    return {{"data/MainRace.carc", ferrow_qobx(race)},
            {"data/KartModelMainA.carc", ferrow_qobx(kart)},
            {"data/Main/MapObj.carc", ferrow_qobx(mapobj)}};
}

// ---- Sound archives ----

namespace {

std::vector<uint8_t> with_magic(const char* magic, size_t header) {
    std::vector<uint8_t> out(header, 0);
    std::copy(magic, magic + 4, out.begin());
    return out;
}

void pad4(std::vector<uint8_t>& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

}  // namespace

std::vector<uint8_t> sdat_swar(const std::vector<sdat_wave>& waves) {
    // Header, count and offset table are laid out first, so the size of out is each wave's offset
    // from the file start. With two waves the first starts at 68; its 12 header bytes and 8 data
    // bytes would put the second at 88.
    auto out = with_magic("SWAR", 60 + 4 * waves.size());
    le_put32(out, 56, static_cast<uint32_t>(waves.size()));
    for (size_t i = 0; i < waves.size(); ++i) {
        le_put32(out, 60 + 4 * i, static_cast<uint32_t>(out.size()));
        const sdat_wave& w = waves[i];
        out.push_back(w.encoding);
        out.push_back(w.loop);
        le_append16(out, 0);
        le_append16(out, w.rate);
        le_append16(out, w.loop_start);
        le_append32(out, w.loop_length);
        out.insert(out.end(), w.data.begin(), w.data.end());
    }
    return out;
}

std::vector<uint8_t> sdat_params(uint16_t index, uint16_t slot, uint8_t root) {
    std::vector<uint8_t> out;
    le_append16(out, index);
    le_append16(out, slot);
    for (uint8_t v : {root, uint8_t{127}, uint8_t{100}, uint8_t{90}, uint8_t{80}, uint8_t{64}}) out.push_back(v);
    return out;
}

std::vector<uint8_t> sdat_sbnk(const std::vector<sdat_program>& programs) {
    auto out = with_magic("SBNK", 60 + 4 * programs.size());
    le_put32(out, 56, static_cast<uint32_t>(programs.size()));
    for (size_t i = 0; i < programs.size(); ++i) {
        out[60 + 4 * i] = programs[i].type;
        // Each record is a type byte, a 16-bit offset and a zero byte, so every body must start
        // below 65536. Three 10-byte bodies start at 72, 82 and 92.
        le_put16(out, 61 + 4 * i, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), programs[i].body.begin(), programs[i].body.end());
    }
    return out;
}

std::vector<uint8_t> sdat_sseq(const std::vector<uint8_t>& events) {
    auto out = with_magic("SSEQ", 28);
    le_put32(out, 24, 28);
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

// Each entry takes 12 bytes, five of them zeros at its end. The word at 24 is set after the table
// and marks where data begins: 470 entries put it at 32 + 5640 = 5672. start is stored as given.
std::vector<uint8_t> sdat_ssar(const std::vector<sdat_ssar_entry>& entries, const std::vector<uint8_t>& data) {
    auto out = with_magic("SSAR", 32);
    le_put32(out, 28, static_cast<uint32_t>(entries.size()));
    for (const sdat_ssar_entry& e : entries) {
        le_append32(out, e.start);
        le_append16(out, e.bank);
        out.push_back(e.volume);
        for (int i = 0; i < 5; ++i) out.push_back(0);
    }
    le_put32(out, 24, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> ferrow_sdat(const sdat_spec& s) {
    // Header, INFO (records 0..3), FAT, then the files.
    std::vector<uint8_t> info(8 + 4 * 8, 0);
    // Appends one list and stores its place, counted from the start of INFO, in the record's slot.
    // With record 0 and two entries the list starts at 40: the count at 40, offsets at 44 and 48,
    // the first entry at 52.
    const auto list = [&](uint32_t record, const std::vector<std::vector<uint8_t>>& entries) {
        le_put32(info, 8 + 4 * record, static_cast<uint32_t>(info.size()));
        const size_t head = info.size();
        le_append32(info, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) le_append32(info, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            // An empty entry, made above from file number 0xFFFF, keeps offset 0, so a hole does
            // not shift the numbers of the entries after it.
            if (entries[i].empty()) continue;
            le_put32(info, head + 4 + 4 * i, static_cast<uint32_t>(info.size()));
            info.insert(info.end(), entries[i].begin(), entries[i].end());
        }
    };
    std::vector<std::vector<uint8_t>> sequences, archives, banks, waves;
    for (const auto& q : s.sequences) {
        std::vector<uint8_t> e(12, 0);
        if (q.file == 0xFFFF) e.clear();
        else {
            le_put16(e, 0, q.file);
            le_put16(e, 4, q.bank);
            e[6] = q.volume;
        }
        sequences.push_back(e);
    }
    for (uint16_t f : s.sequence_archives) {
        std::vector<uint8_t> e(12, 0);
        le_put16(e, 0, f);
        archives.push_back(f == 0xFFFF ? std::vector<uint8_t>{} : e);
    }
    for (const auto& b : s.banks) {
        std::vector<uint8_t> e(12, 0);
        le_put16(e, 0, b.file);
        for (int k = 0; k < 4; ++k) le_put16(e, 4 + 2 * k, b.waves[k]);
        banks.push_back(e);
    }
    for (uint16_t f : s.wave_archives) {
        std::vector<uint8_t> e(4, 0);
        le_put32(e, 0, f);
        waves.push_back(e);
    }
    list(0, sequences);
    list(1, archives);
    list(2, banks);
    list(3, waves);
    pad4(info);
    std::vector<uint8_t> out(64, 0);
    std::copy_n("SDAT", 4, out.begin());
    le_put32(out, 24, 64);
    out.insert(out.end(), info.begin(), info.end());
    const size_t fat = out.size();
    le_put32(out, 32, static_cast<uint32_t>(fat));
    out.resize(fat + 12 + 16 * s.files.size(), 0);
    le_put32(out, fat + 8, static_cast<uint32_t>(s.files.size()));
    for (size_t i = 0; i < s.files.size(); ++i) {
        // Pads before a file and not after it, so each file starts on a multiple of 4 and its
        // stored size stays free of padding.
        pad4(out);
        le_put32(out, fat + 12 + 16 * i, static_cast<uint32_t>(out.size()));
        le_put32(out, fat + 16 + 16 * i, static_cast<uint32_t>(s.files[i].size()));
        out.insert(out.end(), s.files[i].begin(), s.files[i].end());
    }
    return out;
}

// ---- Particle files ----

std::vector<uint8_t> ferrow_spa(const std::vector<spa_emitter>& emitters, const std::vector<spa_texture>& textures) {
    std::vector<uint8_t> table;
    for (const spa_emitter& e : emitters) {
        std::vector<uint8_t> base(88, 0);
        le_put32(base, 0, e.flags);
        le_put16(base, 34, e.colour);
        // Alpha sits from bit 8 and the texture index from bit 24: alpha 31 with texture 2 gives
        // 0x02001F00. In the next word repeat_s must stay below 4, or it runs into repeat_t at bit
        // 26.
        le_put32(base, 68, uint32_t{e.alpha} << 8 | uint32_t{e.texture} << 24);
        le_put32(base, 72, uint32_t{e.repeat_s} << 24 | uint32_t{e.repeat_t} << 26);
        table.insert(table.end(), base.begin(), base.end());
        table.insert(table.end(), e.blocks.begin(), e.blocks.end());
    }
    std::vector<uint8_t> out(32, 0);
    std::copy_n(" APS12_1", 8, out.begin());
    le_put16(out, 8, static_cast<uint32_t>(emitters.size()));
    le_put16(out, 10, static_cast<uint32_t>(textures.size()));
    le_put32(out, 16, static_cast<uint32_t>(table.size()));
    le_put32(out, 24, static_cast<uint32_t>(table.size() + 32));
    out.insert(out.end(), table.begin(), table.end());
    constexpr uint32_t bits[8] = {0, 8, 2, 4, 8, 2, 8, 16};
    for (const spa_texture& t : textures) {
        std::vector<uint8_t> texels = t.texels;
        // Without texels a zero image of the right size is made: exponents 1 and 0 mean 16 by 8
        // texels, and format 3 has 4 bits each, so 64 bytes. Texels passed in are used as they
        // are, with no check of their length.
        if (texels.empty()) texels.assign((8u << t.width_exp) * (8u << t.height_exp) * bits[t.format & 7] / 8, 0);
        std::vector<uint8_t> head(32, 0);
        std::copy_n(" TPS", 4, head.begin());
        le_put32(head, 4, t.format | t.width_exp << 4 | t.height_exp << 8 | t.mirror << 14);
        le_put32(head, 8, static_cast<uint32_t>(texels.size()));
        // Offsets here count from the texture's own header: the palette follows the texels, and
        // the word at 28 is the size of the whole texture.
        le_put32(head, 12, static_cast<uint32_t>(32 + texels.size()));
        le_put32(head, 16, static_cast<uint32_t>(t.palette.size()));
        le_put32(head, 28, static_cast<uint32_t>(32 + texels.size() + t.palette.size()));
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), texels.begin(), texels.end());
        out.insert(out.end(), t.palette.begin(), t.palette.end());
    }
    return out;
}

std::vector<ferrow_file> ferrow_effect_files() {
    std::vector<spa_emitter> emitters(115);
    // Each emitter carries its index as colour, so it can be told from the others after an import;
    // alpha repeats every 32, so emitter 33 has alpha 1.
    for (uint32_t i = 0; i < emitters.size(); ++i) {
        emitters[i].colour = static_cast<uint16_t>(i);
        emitters[i].alpha = static_cast<uint8_t>(i % 32);
    }
    return {{"data/MainEffect.carc", ferrow_qobx({{"RaceEffect.spa", ferrow_spa(emitters, {{}})}})}};
}

namespace {

// Driver and kart names are separate because ossic's karts are stored under hollam and HM; in the
// other rows both pairs are equal.
struct driver_content {
    const char* folder;
    const char* code;
    int archive;  // 1: "data/KartModelMain.carc"
    const char* kart_folder;
    const char* kart_code;
};
const driver_content kDriverContent[13] = {
    {"pallo", "PL", 0, "pallo", "PL"},
    {"venzo", "VZ", 0, "venzo", "VZ"},
    {"orla", "OR", 0, "orla", "OR"},
    {"draxo", "DX", 0, "draxo", "DX"},
    {"dorrin", "DN", 0, "dorrin", "DN"},
    {"brumo", "BQ", 0, "brumo", "BQ"},
    {"grell", "GL", 0, "grell", "GL"},
    {"trenn", "TR", 0, "trenn", "TR"},
    {"ulmi", "UL", 0, "ulmi", "UL"},
    {"ossic", "OS", 0, "hollam", "HM"},
    {"skerro", "SK", 0, "skerro", "SK"},
    {"gizzo", "GZ", 0, "gizzo", "GZ"},
    {"drummel", "DM", 1, "drummel", "DM"},
};

std::vector<uint8_t> two_triangles(const std::string& name) {
    return ferrow_object_model(name, {{{{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}}, {{{64, 0, 0}, {64, 64, 0}, {0, 64, 0}}}});
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void ferrow_add_driver_files(std::vector<ferrow_file>& rom, const std::vector<ferrow_file>& main_extra) {
    std::vector<ferrow_file> archives[2], menu;
    archives[1] = main_extra;
    const std::vector<uint8_t> clip =
        kestin_animation_file("BCA0", "JNT0", {{"clip", kestin_joint_body({}, {}, {}, 2)}});
    for (const driver_content& d : kDriverContent) {
        const std::string base = std::string("character/") + d.folder + "/P_" + d.code;
        archives[d.archive].push_back({base + ".vqmdl", two_triangles(std::string("P_") + d.code)});
        for (const char* suffix : {"drive", "spin", "win", "lose"})
            archives[d.archive].push_back({base + "_" + suffix + ".vqjnt", clip});
    }
    const auto emblem = kestin_btx_file({{"emblem", 3, 0, 0, false, std::vector<uint8_t>(32, 0x21), {}}},
                                        {{"emblem_pl", {0x7FFF, 0x001F, 0x03E0, 0x7C00}, {}}});
    std::map<std::string, bool> emblems;
    // The map serves as a sorted set of codes: thirteen driver codes plus HM give 14 emblem files,
    // with no duplicates where driver and kart share a code.
    for (const driver_content& d : kDriverContent) emblems[d.code] = emblems[d.kart_code] = true;
    for (const auto& e : emblems) menu.push_back({"emblem/" + e.first + "_emblem.vqtex", emblem});

    std::vector<ferrow_file>& main = archives[1];
    main.push_back({"character/common/P_faceanim.vqpat", kestin_pattern_file("face", 2)});
    main.push_back({"kart/pallo/kart_PL_a.vqmdl", two_triangles("kart_PL_a")});
    main.push_back({"kart/pallo/kart_PL_a.vqtex", kestin_btx_file({}, {{"kart_PL_a_pl", std::vector<uint16_t>(16, 1), {}}})});
    for (const driver_content& d : kDriverContent) {
        if (std::string(d.folder) == "drummel") continue;  // one standard kart only
        for (const char variant : {'b', 'c'}) {
            const std::string name = std::string("kart_") + d.kart_code + "_" + variant;
            main.push_back({std::string("kart/") + d.kart_folder + "/" + name + ".vqmdl", two_triangles(name)});
        }
    }
    main.push_back({"kart/tire/tire_s.vqmdl", two_triangles("tire_s")});
    main.push_back({"kart/shadow/sh_PL_a.vqmdl",
                    ferrow_object_model("shadow", {{{{-512, -200, -512}, {512, -200, -512}, {512, 0, 512}}},
                                                   {{{-512, -200, -512}, {512, 0, 512}, {-512, 0, 512}}}})});
    std::vector<uint8_t> palettes = {'T', 'L', 'P', 'V'};
    palettes.resize(456);
    main.push_back({"kart/palette/kart_a.VPLT", palettes});

    std::vector<uint8_t> parameters;
    for (int c = 0; c < 13; ++c) le_append16(parameters, 32);
    std::vector<uint8_t> offsets(224 * 37), physical(152 * 37);
    const int32_t tires[4][3] = {{-160, 0, 320}, {160, 0, 320}, {-160, 0, -320}, {160, 0, -320}};
    for (size_t k = 0; k < 37; ++k) {
        std::memcpy(offsets.data() + 224 * k, "tire_s", 6);
        put32(offsets, 224 * k + 16, 4096);
        // Twelve words from offset 20, three per tire: in record 1 the second value of tire 2 lies
        // at 224 + 20 + 24 + 4 = 272. The cast keeps negative values in two's complement, -160 as
        // FFFFFF60.
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 3; ++i) put32(offsets, 224 * k + 20 + 12 * t + 4 * i, static_cast<uint32_t>(tires[t][i]));
        // Only the low byte is set; the three zero bytes after it make each place read as 2 in a
        // little-endian word.
        for (const size_t at : {16u, 20u, 48u, 12u}) physical[152 * k + at] = 2;
    }

    const std::map<std::string, std::vector<uint8_t>> replaced = {
        {"data/KartModelSub.carc", ferrow_qobx(archives[0])},
        {"data/KartModelMain.carc", ferrow_qobx(archives[1])},
        {"data/KartModelMenu.carc", ferrow_qobx(menu)},
        {"data/KartModelMenu/charmenuparam.bin", parameters},
        {"data/KartModelMenu/kartoffsetdata.bin", offsets},
        {"data/KartModelMenu/kartphysicalparam.bin", physical},
    };
    for (const auto& r : replaced) ferrow_put_file(rom, {r.first, r.second});
}

// Keeps one entry per path, which ferrow_fs_build does not enforce. A replaced file stays at its
// place in the list, so its file ID does not change; a new path goes to the end.
void ferrow_put_file(std::vector<ferrow_file>& rom, const ferrow_file& file) {
    for (ferrow_file& f : rom)
        if (f.path == file.path) {
            f.bytes = file.bytes;
            return;
        }
    rom.push_back(file);
}

std::vector<uint8_t> ferrow_whole_sound_archive(uint32_t sequences) {
    sdat_spec s;
    // The order sets the file numbers used below: 0 sequence, 1 sequence archive, 2 bank, 3 wave
    // archive.
    s.files = {sdat_sseq({0xFF}), sdat_ssar(std::vector<sdat_ssar_entry>(470), {0xFF}),
               sdat_sbnk({{1, sdat_params(0)}, {1, sdat_params(0)}, {1, sdat_params(0)}}), sdat_swar({{}})};
    for (uint32_t i = 0; i < sequences; ++i) s.sequences.push_back({0, 0, 90});
    s.sequence_archives = {1, 1, 1};
    s.banks = {{2, {0, 0xFFFF, 0xFFFF, 0xFFFF}}};
    s.wave_archives = {3};
    return ferrow_sdat(s);
}

// Order matters, as later files replace earlier ones of the same path. broken names one course
// folder that keeps its placeholders; a text that matches no folder gives every course its full
// files. Courses 32 to 37 are built as battle courses.
std::vector<uint8_t> ferrow_whole_cartridge(const std::string& broken) {
    const ferrow_content content = ferrow_content_default();
    std::vector<ferrow_file> rom = ferrow_inventory_files(content);
    for (size_t i = 0; i < 38; ++i) {
        const std::string folder = ferrow_course_folder(i);
        if (folder == broken) continue;  // the inventory's magic-only placeholder files stay
        ferrow_course_options options;
        options.battle = i >= 32;
        // A KartModelMain.carc among a course's files is skipped, as the driver step builds that
        // archive from its own files and the materials passed to it.
        for (const ferrow_file& f : ferrow_course_files(folder, options))
            if (f.path != "data/KartModelMain.carc") ferrow_put_file(rom, f);
    }
    ferrow_add_driver_files(rom, {{"kartcrsmat.bin", ferrow_kart_materials(4)}});
    // MainRace.carc is replaced here, so the slot list and rank points of the inventory's version
    // are passed in again.
    for (const ferrow_file& f : ferrow_item_files({}, {{"Item/ItemSlotList.dat", content.item_slots},
                                                       {"rankpoint.rpt", content.rank_points}}))
        ferrow_put_file(rom, f);
    for (const ferrow_file& f : ferrow_effect_files()) ferrow_put_file(rom, f);
    ferrow_put_file(rom, {"data/Sound/sound_data.sdat", ferrow_whole_sound_archive()});
    return ferrow_cartridge(rom);
}
