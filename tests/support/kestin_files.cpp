#include "support/kestin_files.h"

#include <algorithm>

#include "support/le_bytes.h"

namespace {

void pad_to(std::vector<uint8_t>& bytes, size_t multiple) {
    while (bytes.size() % multiple != 0) bytes.push_back(0);
}

}  // namespace

std::vector<uint8_t> kestin_dictionary_bytes(const std::vector<kestin_entry>& entries, uint32_t entry_size) {
    std::vector<uint8_t> out(8, 0);
    out[1] = static_cast<uint8_t>(entries.size());
    le_put16(out, 6, 8);
    le_append16(out, entry_size);
    le_append16(out, static_cast<uint32_t>(4 + entries.size() * entry_size));
    for (const kestin_entry& e : entries) {
        std::vector<uint8_t> bytes = e.bytes;
        bytes.resize(entry_size, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (const kestin_entry& e : entries) {
        std::vector<uint8_t> name(16, 0);
        std::copy_n(e.name.begin(), std::min<size_t>(16, e.name.size()), name.begin());
        out.insert(out.end(), name.begin(), name.end());
    }
    return out;
}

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
            indices.resize(region.size() / 2, 0);
            indices.insert(indices.end(), idx.begin(), idx.end());
        }
        region.insert(region.end(), t.texels.begin(), t.texels.end());
        const uint32_t word = offset8 | t.width_log << 20 | t.height_log << 23 | t.format << 26 |
                              (t.transparent ? 1u : 0u) << 29;
        std::vector<uint8_t> entry;
        le_append32(entry, word);
        le_append32(entry, 0);
        texture_entries.push_back({t.name, entry});
    }
    for (const kestin_palette_spec& p : palettes) {
        pad_to(colours, 8);
        const uint32_t at = p.offset.value_or(static_cast<uint32_t>(colours.size()));
        if (!p.offset) {
            for (const uint16_t c : p.colours) le_append16(colours, c);
        }
        std::vector<uint8_t> entry;
        le_append16(entry, at / 8);
        le_append16(entry, 0);
        palette_entries.push_back({p.name, entry});
    }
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
    pad_to(out, 8);
    le_put16(out, 12, static_cast<uint32_t>(texels.size() / 8));
    le_put32(out, 20, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), texels.begin(), texels.end());
    le_put16(out, 28, static_cast<uint32_t>(compressed.size() / 8));
    le_put32(out, 36, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), compressed.begin(), compressed.end());
    le_put32(out, 40, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), indices.begin(), indices.end());
    pad_to(out, 8);
    le_put16(out, 48, static_cast<uint32_t>(colours.size() / 8));
    le_put32(out, 56, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), colours.begin(), colours.end());
    return out;
}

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
    le_put32(out, 8, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> kestin_btx_file(const std::vector<kestin_texture_spec>& textures,
                                     const std::vector<kestin_palette_spec>& palettes) {
    return kestin_file("BTX0", 1, {kestin_tex0_block(textures, palettes)});
}

std::vector<uint8_t> kestin_animation_file(const char* magic, const char* block_magic,
                                           const std::vector<kestin_entry>& animations) {
    // The dictionary's size does not depend on its entries' values: lay it out once to learn it.
    std::vector<kestin_entry> entries;
    for (const kestin_entry& a : animations) entries.push_back({a.name, {0, 0, 0, 0}});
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
        block.resize(starts[i] - 20, 0);
        block.insert(block.end(), animations[i].bytes.begin(), animations[i].bytes.end());
    }
    le_put32(block, 4, static_cast<uint32_t>(block.size()));
    return kestin_file(magic, 1, {block});
}
