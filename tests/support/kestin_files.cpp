/*
 * Builds small binary files in memory for tests: models, textures and animations, made of a
 * header, a table of block offsets and blocks that hold name dictionaries. The inner builders
 * return plain byte vectors, which the file builders wrap and pass to kestin_file. Offsets are
 * either counted ahead of the bytes or patched into a header once the position is known, so a
 * layout change has to be made both where offsets are counted and where bytes are appended. One
 * helper goes the other way and reads table rows out of a model builder.
 */
#include "support/kestin_files.h"

#include <algorithm>

#include "base/payload_bytes.h"
#include "support/le_bytes.h"

namespace {

// Alignment is counted from the start of this vector, not of the file it later goes into. Sizes
// that already fit, zero included, stay as they are; multiple must not be zero.
void pad_to(std::vector<uint8_t>& bytes, size_t multiple) {
    while (bytes.size() % multiple != 0) bytes.push_back(0);
}

}  // namespace

// The result takes 12 + n * (entry_size + 16) bytes: one 4-byte entry makes 32, two make 52.
// Callers rely on this size being independent of the values. The count has a single byte, so it
// holds at most 255 entries.
std::vector<uint8_t> kestin_dictionary_bytes(const std::vector<kestin_entry>& entries, uint32_t entry_size) {
    std::vector<uint8_t> out(8, 0);
    out[1] = static_cast<uint8_t>(entries.size());
    le_put16(out, 6, 8);
    le_append16(out, entry_size);
    // Distance from the entry_size field at 8 to the names. Two 4-byte entries give 4 + 8 = 12,
    // and the names start at 8 + 12 = 20.
    le_append16(out, static_cast<uint32_t>(4 + entries.size() * entry_size));
    for (const kestin_entry& e : entries) {
        std::vector<uint8_t> bytes = e.bytes;
        // Forces the value to the fixed stride: short values gain zeros and long ones are cut, so
        // the names stay where the header puts them.
        bytes.resize(entry_size, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (const kestin_entry& e : entries) {
        std::vector<uint8_t> name(16, 0);
        // A name of 16 characters or more fills the field and leaves no terminating zero; anything
        // past 16 is dropped.
        std::copy_n(e.name.begin(), std::min<size_t>(16, e.name.size()), name.begin());
        out.insert(out.end(), name.begin(), name.end());
    }
    return out;
}

// Gathers texels, compressed texels, index data and colours into four separate regions first,
// since the entries need offsets within a region, then writes the 60-byte header, both
// dictionaries and the regions. With one texture and one palette the dictionaries sit at 60 and 96
// and the texels start at 128.
std::vector<uint8_t> kestin_tex0_block(const std::vector<kestin_texture_spec>& textures,
                                       const std::vector<kestin_palette_spec>& palettes) {
    std::vector<uint8_t> texels, compressed, indices, colours;
    std::vector<kestin_entry> texture_entries, palette_entries;
    for (const kestin_texture_spec& t : textures) {
        std::vector<uint8_t>& region = t.format == 5 ? compressed : texels;
        pad_to(region, 8);
        const uint32_t offset8 = static_cast<uint32_t>(region.size() / 8);
        if (t.format == 5) {
            // The index data sits at half the texel offset in its own region.
            const std::vector<uint8_t>& idx = t.indices;
            // Brings the index region to the matching position before appending. If 24 compressed
            // bytes are already there, this texture's indices start at 12; a shorter earlier list
            // is filled with zeros and a longer one is cut.
            indices.resize(region.size() / 2, 0);
            indices.insert(indices.end(), idx.begin(), idx.end());
        }
        region.insert(region.end(), t.texels.begin(), t.texels.end());
        // Packs the offset, in units of 8 bytes, below bit 20, with 3 bits for each size and for
        // the format. A larger value would spill into the neighbouring field.
        const uint32_t word = offset8 | t.width_log << 20 | t.height_log << 23 | t.format << 26 |
                              (t.transparent ? 1u : 0u) << 29;
        std::vector<uint8_t> entry;
        le_append32(entry, word);
        le_append32(entry, 0);
        texture_entries.push_back({t.name, entry});
    }
    for (const kestin_palette_spec& p : palettes) {
        pad_to(colours, 8);
        // An explicit offset is in bytes and adds no colours, so a palette can point into data
        // that others supplied. Either way the entry stores the offset divided by 8: after a first
        // palette of four colours (8 bytes), the next one is stored as 1.
        const uint32_t at = p.offset.value_or(static_cast<uint32_t>(colours.size()));
        if (!p.offset) {
            for (const uint16_t c : p.colours) le_append16(colours, c);
        }
        std::vector<uint8_t> entry;
        le_append16(entry, at / 8);
        le_append16(entry, 0);
        palette_entries.push_back({p.name, entry});
    }
    // The header stores region sizes divided by 8, so the regions are rounded up first or the
    // division would lose their last bytes.
    pad_to(texels, 8);
    pad_to(compressed, 8);
    pad_to(colours, 8);
    indices.resize(compressed.size() / 2, 0);

    std::vector<uint8_t> out(60, 0);
    std::copy_n("TEX0", 4, out.begin());
    const std::vector<uint8_t> tdict = kestin_dictionary_bytes(texture_entries, 8);
    const std::vector<uint8_t> pdict = kestin_dictionary_bytes(palette_entries, 4);
    le_put16(out, 14, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), tdict.begin(), tdict.end());
    pad_to(out, 4);
    le_put16(out, 52, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), pdict.begin(), pdict.end());
    // The texel offset must be a multiple of 8. The compressed region then stays aligned without
    // further padding, because the texel size is a multiple of 8 too.
    pad_to(out, 8);
    le_put16(out, 12, static_cast<uint32_t>(texels.size() / 8));
    le_put32(out, 20, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), texels.begin(), texels.end());
    le_put16(out, 28, static_cast<uint32_t>(compressed.size() / 8));
    le_put32(out, 36, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), compressed.begin(), compressed.end());
    le_put32(out, 40, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), indices.begin(), indices.end());
    // The index region is half the compressed one, so it may end on a multiple of 4 only, as 8
    // compressed bytes give 4 index bytes. The colours need this padding to start on 8.
    pad_to(out, 8);
    le_put16(out, 48, static_cast<uint32_t>(colours.size() / 8));
    le_put32(out, 56, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), colours.begin(), colours.end());
    return out;
}

// Writes a 16-byte header, one 4-byte offset per block, then the blocks, each starting on a
// multiple of 4. The first block therefore lies at 20 in a file with one block and at 24 with two.
// magic must supply at least four characters.
std::vector<uint8_t> kestin_file(const char* magic, uint32_t version, const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> out(magic, magic + 4);
    le_append16(out, 0xFEFF);
    le_append16(out, version);
    le_append32(out, 0);
    le_append16(out, 16);
    le_append16(out, static_cast<uint32_t>(blocks.size()));
    const size_t table = out.size();
    out.resize(out.size() + 4 * blocks.size(), 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
        pad_to(out, 4);
        le_put32(out, table + 4 * i, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    }
    // The total size is known only now, so it replaces the zero written at 8 earlier.
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> kestin_btx_file(const std::vector<kestin_texture_spec>& textures,
                                     const std::vector<kestin_palette_spec>& palettes) {
    return kestin_file("BTX0", 1, {kestin_tex0_block(textures, palettes)});
}

// Positions in starts are counted from the start of the file, while the dictionary stores them
// from the start of the block, 20 bytes later in a one-block file.
std::vector<uint8_t> kestin_animation_file(const char* magic, const char* block_magic,
                                           const std::vector<kestin_entry>& animations) {
    // The dictionary's size does not depend on its entries' values: lay it out once to learn it.
    std::vector<kestin_entry> entries;
    for (const kestin_entry& a : animations) entries.push_back({a.name, {0, 0, 0, 0}});
    // 28 is the 20 bytes ahead of the block plus its own 8-byte header. With one animation the
    // dictionary adds 32, so the body starts at 60 in the file and is stored as 40.
    size_t at = 28 + kestin_dictionary_bytes(entries, 4).size();
    std::vector<size_t> starts;
    for (size_t i = 0; i < animations.size(); ++i) {
        at = (at + 3) / 4 * 4;
        starts.push_back(at);
        entries[i].bytes.clear();
        le_append32(entries[i].bytes, static_cast<uint32_t>(at - 20));
        at += animations[i].bytes.size();
    }
    std::vector<uint8_t> block(block_magic, block_magic + 4);
    le_append32(block, 0);
    const std::vector<uint8_t> dict = kestin_dictionary_bytes(entries, 4);
    block.insert(block.end(), dict.begin(), dict.end());
    for (size_t i = 0; i < animations.size(); ++i) {
        // Fills the gap that rounding left in the first pass. If the body at 40 has 10 bytes, the
        // block ends at 50 and grows to 52, the offset stored for the next one.
        block.resize(starts[i] - 20, 0);
        block.insert(block.end(), animations[i].bytes.begin(), animations[i].bytes.end());
    }
    le_put32(block, 4, static_cast<uint32_t>(block.size()));
    return kestin_file(magic, 1, {block});
}

// Bit 0 of flags leaves out the translation and bit 2 the scale, even when values are passed.
// Rotation depends on its list alone: the first value goes right after the flags, the others after
// the translation, and an empty list leaves just a zero there.
std::vector<uint8_t> kestin_node_bytes(uint32_t flags, const std::vector<int32_t>& translation,
                                       const std::vector<int16_t>& rotation, const std::vector<int32_t>& scale) {
    std::vector<uint8_t> out;
    le_append16(out, flags);
    le_append16(out, rotation.empty() ? 0 : static_cast<uint16_t>(rotation[0]));
    if (!(flags & 1))
        for (const int32_t v : translation) le_append32(out, static_cast<uint32_t>(v));
    for (size_t i = 1; i < rotation.size(); ++i) le_append16(out, static_cast<uint16_t>(rotation[i]));
    if (!(flags & 4))
        for (const int32_t v : scale) le_append32(out, static_cast<uint32_t>(v));
    return out;
}

std::vector<uint8_t> kestin_display_list(const std::vector<std::pair<uint8_t, std::vector<uint32_t>>>& commands) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < commands.size(); i += 4) {
        // Commands go in groups of four: four command bytes, then the parameters of those commands
        // in the same order. Five commands make two groups, the second filled up with three zero
        // command bytes. Parameter counts are not checked against the command.
        for (size_t c = 0; c < 4; ++c) out.push_back(i + c < commands.size() ? commands[i + c].first : 0);
        for (size_t c = 0; c < 4 && i + c < commands.size(); ++c)
            for (const uint32_t p : commands[i + c].second) le_append32(out, p);
    }
    return out;
}

namespace {

// Lays out two 16-bit dictionary offsets, the material, texture and palette dictionaries, the
// material records, then the lists of material numbers. With one material without transform and
// one single-material pair of each kind, the dictionaries start at 4, 36 and 68, the record at 100
// and the lists at 144 and 145.
std::vector<uint8_t> material_block(const kestin_model_spec& m) {
    // Dictionary sizes do not depend on entry values: lay out once with zeros, then for real.
    const auto pairing_entries = [](const std::vector<kestin_pairing>& pairs, const std::vector<uint32_t>& lists) {
        std::vector<kestin_entry> out;
        for (size_t i = 0; i < pairs.size(); ++i) {
            std::vector<uint8_t> e;
            // The list offset has only 16 bits here, unlike the 32-bit material offsets, so the
            // lists must start below 65536. An empty lists argument is the sizing pass.
            le_append16(e, lists.empty() ? 0 : lists[i]);
            e.push_back(static_cast<uint8_t>(pairs[i].materials.size()));
            e.push_back(0);
            out.push_back({pairs[i].name, e});
        }
        return out;
    };
    std::vector<kestin_entry> mat_entries;
    for (const kestin_material_spec& x : m.materials) mat_entries.push_back({x.name, {0, 0, 0, 0}});
    const size_t mat_dict = kestin_dictionary_bytes(mat_entries, 4).size();
    const size_t tex_dict = kestin_dictionary_bytes(pairing_entries(m.texture_pairs, {}), 4).size();
    const size_t pal_dict = kestin_dictionary_bytes(pairing_entries(m.palette_pairs, {}), 4).size();
    size_t at = 4 + mat_dict + tex_dict + pal_dict;
    std::vector<std::vector<uint8_t>> datas;
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const kestin_material_spec& x = m.materials[i];
        std::vector<uint8_t> d(44, 0);
        le_put32(d, 4, x.diffuse_ambient);
        le_put32(d, 8, x.specular_emission);
        le_put32(d, 12, x.polygon_attributes);
        le_put32(d, 20, x.texture_parameters);
        le_put16(d, 30, x.flags);
        le_put16(d, 32, x.width);
        le_put16(d, 34, x.height);
        // The transform words extend the record past its fixed 44 bytes, which is why at advances
        // by d.size().
        for (const int32_t v : x.transform) le_append32(d, static_cast<uint32_t>(v));
        at = (at + 3) / 4 * 4;
        mat_entries[i].bytes.clear();
        le_append32(mat_entries[i].bytes, static_cast<uint32_t>(at));
        at += d.size();
        datas.push_back(d);
    }
    // Lists take one byte per material and have no padding. Texture lists are counted before
    // palette lists, the order in which they are appended at the end.
    std::vector<uint32_t> tex_lists, pal_lists;
    for (const auto& p : m.texture_pairs) {
        tex_lists.push_back(static_cast<uint32_t>(at));
        at += p.materials.size();
    }
    for (const auto& p : m.palette_pairs) {
        pal_lists.push_back(static_cast<uint32_t>(at));
        at += p.materials.size();
    }
    std::vector<uint8_t> out(4, 0);
    const std::vector<uint8_t> md = kestin_dictionary_bytes(mat_entries, 4);
    out.insert(out.end(), md.begin(), md.end());
    le_put16(out, 0, static_cast<uint32_t>(out.size()));
    const std::vector<uint8_t> td = kestin_dictionary_bytes(pairing_entries(m.texture_pairs, tex_lists), 4);
    out.insert(out.end(), td.begin(), td.end());
    le_put16(out, 2, static_cast<uint32_t>(out.size()));
    const std::vector<uint8_t> pd = kestin_dictionary_bytes(pairing_entries(m.palette_pairs, pal_lists), 4);
    out.insert(out.end(), pd.begin(), pd.end());
    for (const auto& d : datas) {
        pad_to(out, 4);
        out.insert(out.end(), d.begin(), d.end());
    }
    for (const auto& p : m.texture_pairs) out.insert(out.end(), p.materials.begin(), p.materials.end());
    for (const auto& p : m.palette_pairs) out.insert(out.end(), p.materials.begin(), p.materials.end());
    return out;
}

// Stores each shape as a 16-byte header and its command bytes, padded to 4. Offsets count from the
// start of the dictionary: two shapes make it 52 bytes long, so the first is at 52 and, with 10
// command bytes, the second at 80.
std::vector<uint8_t> shape_block(const kestin_model_spec& m) {
    std::vector<kestin_entry> entries;
    for (const kestin_entry& s : m.shapes) entries.push_back({s.name, {0, 0, 0, 0}});
    size_t at = kestin_dictionary_bytes(entries, 4).size();
    std::vector<uint8_t> bodies;
    for (size_t i = 0; i < m.shapes.size(); ++i) {
        at = (at + 3) / 4 * 4;
        entries[i].bytes.clear();
        le_append32(entries[i].bytes, static_cast<uint32_t>(at));
        std::vector<uint8_t> header(16, 0);
        // The commands' offset counts from this shape header, and the length beside it is the one
        // before padding.
        le_put32(header, 8, 16);
        le_put32(header, 12, static_cast<uint32_t>(m.shapes[i].bytes.size()));
        header.insert(header.end(), m.shapes[i].bytes.begin(), m.shapes[i].bytes.end());
        pad_to(header, 4);
        bodies.insert(bodies.end(), header.begin(), header.end());
        at += header.size();
    }
    std::vector<uint8_t> out = kestin_dictionary_bytes(entries, 4);
    pad_to(out, 4);
    out.insert(out.end(), bodies.begin(), bodies.end());
    return out;
}

}  // namespace

// Puts the node dictionary straight after the 64-byte header, followed by the command bytes, the
// material block and the shape block, whose offsets from the model's start go in at 4, 8 and 12.
// Node offsets count from the node dictionary instead, so they do not include the 64.
std::vector<uint8_t> kestin_model_bytes(const kestin_model_spec& m) {
    std::vector<kestin_entry> node_entries;
    for (const kestin_entry& n : m.nodes) node_entries.push_back({n.name, {0, 0, 0, 0}});
    size_t at = kestin_dictionary_bytes(node_entries, 4).size();
    std::vector<uint8_t> node_data;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        at = (at + 3) / 4 * 4;
        node_entries[i].bytes.clear();
        le_append32(node_entries[i].bytes, static_cast<uint32_t>(at));
        std::vector<uint8_t> d = m.nodes[i].bytes;
        pad_to(d, 4);
        node_data.insert(node_data.end(), d.begin(), d.end());
        at += d.size();
    }
    std::vector<uint8_t> out(64, 0);
    out[22] = static_cast<uint8_t>(m.texture_matrix_mode);
    le_put32(out, 28, static_cast<uint32_t>(m.position_scale));
    const std::vector<uint8_t> nd = kestin_dictionary_bytes(node_entries, 4);
    out.insert(out.end(), nd.begin(), nd.end());
    pad_to(out, 4);
    out.insert(out.end(), node_data.begin(), node_data.end());
    le_put32(out, 4, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), m.commands.begin(), m.commands.end());
    pad_to(out, 4);
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    const std::vector<uint8_t> mb = material_block(m);
    out.insert(out.end(), mb.begin(), mb.end());
    pad_to(out, 4);
    le_put32(out, 12, static_cast<uint32_t>(out.size()));
    const std::vector<uint8_t> sb = shape_block(m);
    out.insert(out.end(), sb.begin(), sb.end());
    le_put32(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

// Model offsets count from the start of the MDL0 block, hence the 8 for its header. An added
// texture block moves the whole block from 20 to 24 in the file but leaves them unchanged.
std::vector<uint8_t> kestin_bmd_file(const std::vector<kestin_model_spec>& models,
                                     const std::vector<uint8_t>& texture_block) {
    std::vector<kestin_entry> entries;
    for (const auto& m : models) entries.push_back({m.name, {0, 0, 0, 0}});
    size_t at = 8 + kestin_dictionary_bytes(entries, 4).size();
    std::vector<uint8_t> bodies;
    for (size_t i = 0; i < models.size(); ++i) {
        at = (at + 3) / 4 * 4;
        entries[i].bytes.clear();
        le_append32(entries[i].bytes, static_cast<uint32_t>(at));
        std::vector<uint8_t> b = kestin_model_bytes(models[i]);
        pad_to(b, 4);
        bodies.insert(bodies.end(), b.begin(), b.end());
        at += b.size();
    }
    std::vector<uint8_t> block = {'M', 'D', 'L', '0', 0, 0, 0, 0};
    const std::vector<uint8_t> d = kestin_dictionary_bytes(entries, 4);
    block.insert(block.end(), d.begin(), d.end());
    pad_to(block, 4);
    block.insert(block.end(), bodies.begin(), bodies.end());
    le_put32(block, 4, static_cast<uint32_t>(block.size()));
    std::vector<std::vector<uint8_t>> blocks = {block};
    if (!texture_block.empty()) blocks.push_back(texture_block);
    return kestin_file("BMD0", 2, blocks);
}

// Uses fixed places: pivots at 32, bases at 64, tracks from 96. The header fields take 20 bytes,
// which leaves room for six 16-bit track offsets, and pivots and bases have 32 bytes each; the
// resize calls cut whatever goes beyond.
std::vector<uint8_t> kestin_joint_body(const std::vector<std::vector<uint8_t>>& tracks, const std::vector<uint8_t>& pivots,
                                       const std::vector<uint8_t>& bases, uint32_t frames, uint32_t flags) {
    std::vector<uint8_t> out = {'J', 0, 'A', 'C'};
    le_append16(out, frames);
    le_append16(out, static_cast<uint32_t>(tracks.size()));
    le_append32(out, flags);
    le_append32(out, 32);
    le_append32(out, 64);
    size_t at = 96;
    for (const auto& t : tracks) {
        // Tracks are joined without padding, so their lengths decide the alignment of those that
        // follow: after a first track of 6 bytes the second is at 102.
        le_append16(out, static_cast<uint32_t>(at));
        at += t.size();
    }
    out.resize(32, 0);
    out.insert(out.end(), pivots.begin(), pivots.end());
    out.resize(64, 0);
    out.insert(out.end(), bases.begin(), bases.end());
    out.resize(96, 0);
    for (const auto& t : tracks) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// Splits the table into rows of 32-bit words; bytes left over when row_width is not a multiple of
// 4 are skipped. table must be a valid index.
std::vector<std::vector<uint32_t>> frrw_table_rows(const frrw_model_builder& b, uint32_t table) {
    std::vector<std::vector<uint32_t>> out;
    const frrw_table_record& t = b.tables[table];
    for (uint32_t r = 0; r < t.row_count; ++r) {
        std::vector<uint32_t> row;
        for (uint32_t w = 0; w < t.row_width / 4; ++w)
            row.push_back(orvane_le32(t.data->data + uint64_t{r} * t.row_width + 4 * w));
        out.push_back(row);
    }
    return out;
}

// Makes one animation, "s", with one material whose entry is five pairs of words, bit 29 followed
// by a value. Ten words give the 40 bytes passed as entry size, so both must change together.
std::vector<uint8_t> kestin_srt_file(const std::string& material, uint32_t frames) {
    std::vector<uint8_t> entry;
    for (const uint32_t w : {1u << 29, 4096u, 1u << 29, 4096u, 1u << 29, 4096u << 16, 1u << 29, 0u, 1u << 29, 0u})
        le_append32(entry, w);
    std::vector<uint8_t> body = {'M', 0, 'A', 'T'};
    le_append16(body, frames);
    body.insert(body.end(), {0, 0});
    const std::vector<uint8_t> dict = kestin_dictionary_bytes({{material, entry}}, 40);
    body.insert(body.end(), dict.begin(), dict.end());
    return kestin_animation_file("BTA0", "SRT0", {{"s", body}});
}

std::vector<uint8_t> kestin_pattern_file(const std::string& material, uint32_t frames) {
    // Texture names at 128, palette names at 144, the key list at 160.
    std::vector<uint8_t> body = {'M', 0, 'P', 'T'};
    le_append16(body, frames);
    body.insert(body.end(), {1, 1, 128, 0, 144, 0});
    // The entry holds a key count of 1 and, in its last two bytes, the list's offset 160. The
    // dictionary runs from 12 to 48, well short of the names at 128.
    const std::vector<uint8_t> dict = kestin_dictionary_bytes({{material, {1, 0, 0, 0, 0, 0, 160, 0}}}, 8);
    body.insert(body.end(), dict.begin(), dict.end());
    body.resize(128, 0);
    for (const char* name : {"tex", "pal"}) {
        std::vector<uint8_t> field(16, 0);
        std::copy(name, name + std::char_traits<char>::length(name), field.begin());
        body.insert(body.end(), field.begin(), field.end());
    }
    body.insert(body.end(), {0, 0, 0, 0});
    return kestin_animation_file("BTP0", "PAT0", {{"p", body}});
}
