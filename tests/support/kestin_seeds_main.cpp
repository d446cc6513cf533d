// Writes small valid Kestin files as starting corpora of the Kestin fuzz targets: texture files
// for fuzz_kestin_btx, model files for fuzz_kestin_bmd, animation files for
// fuzz_kestin_animations, one folder each.
// usage: kestin_seeds DIR   (writes DIR/btx, DIR/bmd and DIR/animations)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

// The file is closed even after a short write, because fclose runs before ok is looked at. Its
// result counts too, since buffered bytes may only reach the disk, and fail, at that point.
bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// One texture of every format, two palettes.
std::vector<uint8_t> textures() {
    std::vector<kestin_texture_spec> t;
    // Bits per texel, indexed by format; entry 0 only fills the gap, as the loop starts at 1. An 8
    // x 8 texture of format 2 takes 8 * 8 * 2 / 8 = 16 bytes, one of format 7 takes 128.
    const uint32_t bits[8] = {0, 8, 2, 4, 8, 2, 8, 16};
    for (uint32_t format = 1; format <= 7; ++format) {
        kestin_texture_spec s;
        s.name = "t" + std::to_string(format);
        s.format = format;
        s.transparent = format == 3;
        s.texels.assign(8 * 8 * bits[format] / 8, static_cast<uint8_t>(0x21 * format));
        if (format == 5) s.indices.assign(8, 0x00);
        t.push_back(s);
    }
    // Both palettes leave the offset empty, so they are packed one after the other instead of
    // being forced to a place.
    return kestin_tex0_block(t, {{"p", {0x001F, 0x03E0, 0x7C00, 0x7FFF}, {}}, {"q", std::vector<uint16_t>(256, 0x1234), {}}});
}

// Packs x into the low half and y into the high half of the first word. The casts to 16 bits keep
// a negative x from sign-extending over y: -1 becomes 0xFFFF, not 0xFFFFFFFF.
std::pair<uint8_t, std::vector<uint32_t>> vertex(int x, int y, int z) {
    return {0x23, {static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16, static_cast<uint16_t>(z)}};
}

// Three nodes (moved, scaled, pivot-turned), two materials, a strip shape with normals, colours
// and texture coordinates, and a camera-facing node, drawn through the matrix stack.
kestin_model_spec model() {
    kestin_model_spec m;
    m.name = "seed";
    // Each part that a node's flags leave out is passed as an empty list: root keeps only its
    // translation, arm its translation and scale, tip only a rotation in pivot form.
    m.nodes = {{"root", kestin_node_bytes(2 | 4, {4096, 0, 0}, {}, {})},
               {"arm", kestin_node_bytes(2, {0, 8192, 0}, {}, {8192, 4096, 4096})},
               {"tip", kestin_node_bytes(1 | 4 | 8 | 4 << 4, {}, {0, 4096, 0}, {})}};
    kestin_material_spec lit;
    lit.name = "lit";
    lit.diffuse_ambient = 0x7C00001F;
    lit.polygon_attributes = 1 | 3u << 6 | 31u << 16;
    lit.width = lit.height = 8;
    kestin_material_spec glass = lit;
    glass.name = "glass";
    glass.polygon_attributes = 2u << 6 | 16u << 16;
    // Flags 0 leave nothing out, so the transform must list scale, rotation and translation in
    // that order. The lit material keeps the default 0x0E, which drops all three, and so has no
    // values.
    glass.flags = 0;
    glass.transform = {4096, 4096, 0, 4096, 0, 0};
    m.materials = {lit, glass};
    // Pairings name materials by their position in m.materials. "t7" and "p" are names that
    // textures() writes, so the file with a texture block holds what its materials ask for.
    m.texture_pairs = {{"t7", {0, 1}}};
    m.palette_pairs = {{"p", {1}}};
    const std::vector<uint8_t> strip = kestin_display_list({{0x40, {2}},
                                                            {0x20, {0x7FFF}},
                                                            {0x21, {0x1FF}},
                                                            {0x22, {16 | 32u << 16}},
                                                            vertex(0, 0, 0),
                                                            vertex(4096, 0, 0),
                                                            {0x28, {1 | 0x3FFu << 10}},
                                                            {0x25, {0 | 4096u << 16}},
                                                            {0x41, {}}});
    // Together the two shapes use each command from 0x20 to 0x28, so dropping one here narrows
    // what the seed covers.
    const std::vector<uint8_t> quads = kestin_display_list(
        {{0x40, {1}}, vertex(0, 0, 0), {0x26, {4096}}, {0x27, {4096 | 4096u << 16}}, {0x24, {0x40}}, {0x41, {}}});
    m.shapes = {{"strip", strip}, {"quads", quads}};
    m.commands = {0x26, 0, 0, 0, 3, 0x04, 0, 0x05, 0, 0x06, 1, 0, 0, 0x46, 2, 0, 0, 3,
                  0x07, 2, 0x04, 1, 0x05, 1, 0x01};
    return m;
}

std::vector<uint8_t> joint_animation() {
    // Node 1: constant translation, identity rotation, bind scale; node 2: identity.
    std::vector<uint8_t> moved;
    // The top byte holds the node number. The three translation values must follow this word
    // directly; the track of node 2 is its first word alone.
    le_append32(moved, 1u << 24 | 0x38 | 0x40 | 0x400);
    // The cast keeps the two's complement bits: -8192 is stored as 0xFFFFE000.
    for (const int32_t v : {4096, -8192, 2048}) le_append32(moved, static_cast<uint32_t>(v));
    std::vector<uint8_t> still;
    le_append32(still, 2u << 24 | 1);
    return kestin_animation_file("BCA0", "JNT0", {{"walk", kestin_joint_body({moved, still}, {}, {}, 8)}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
        {"btx/every-format.btx", kestin_file("BTX0", 1, {textures()})},
        {"bmd/model.bmd", kestin_bmd_file({model()})},
        {"bmd/model-with-textures.bmd", kestin_bmd_file({model()}, textures())},
        {"animations/joint.bca", joint_animation()},
        {"animations/srt.bta", kestin_srt_file("lit", 6)},
        {"animations/pattern.btp", kestin_pattern_file("lit", 6)},
    };
    // The empty name comes first and makes DIR itself, because mkdir creates one level at a time;
    // DIR's own parent must exist. Results are ignored so that a second run over existing folders
    // works, and a folder that could not be made shows up as a failed save below.
    for (const char* sub : {"", "/btx", "/bmd", "/animations"}) mkdir((dir + sub).c_str(), 0777);
    // Stops at the first file that fails, leaving those already written in place.
    for (const auto& [name, bytes] : seeds) {
        if (!save(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "could not write %s/%s\n", dir.c_str(), name.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
    return 0;
}
