/*
 * Turns a stream of one-byte opcodes with operands into big-endian 8-byte display-list commands.
 * The main loop reads one opcode, pulls its operands in stream order and appends one or more
 * commands through a single writer that enforces the overall size limit. Texture opcodes share a
 * table of three tile shapes, and vertex and triangle opcodes share helpers that build the packed
 * index fields. The stream ends at opcode 0xFF, and the result is accepted only if its length is
 * exactly the declared size plus 8.
 */
#include "import_tundrel/tndl_display_lists.h"

namespace {

void command(ri_context* ctx, ri_buffer* out, uint32_t w0, uint32_t w1) {
    if (out->length >= TNDL_EXPANDED_LIMIT) ri_fail(ctx, "TNDL: display-list size limit");
    const uint8_t bytes[8] = {static_cast<uint8_t>(w0 >> 24), static_cast<uint8_t>(w0 >> 16),
                              static_cast<uint8_t>(w0 >> 8), static_cast<uint8_t>(w0),
                              static_cast<uint8_t>(w1 >> 24), static_cast<uint8_t>(w1 >> 16),
                              static_cast<uint8_t>(w1 >> 8), static_cast<uint8_t>(w1)};
    ri_put(ctx, out, bytes, 8);
}

// `line` is the row length in 64-bit words at 16 bits a texel, and `load_step` is 2048 / line: 64
// texels take 128 bytes, so 16 words and 0x080.
struct texture_shape {
    uint32_t width, height, texels, line, load_step;
};

constexpr texture_shape kShapes[3] = {{32, 32, 1024, 8, 0x100}, {64, 32, 2048, 16, 0x080}, {32, 64, 2048, 8, 0x100}};

// Pixel format of texture shape t: 16-bit colour for the first three, intensity-alpha after.
constexpr uint32_t format_of(uint32_t t) { return t < 3 ? 0x10 : 0x70; }

// The three 5-bit vertex indices of a triangle operand, doubled.
uint32_t triangle_bytes(uint32_t v) {
    // Index 0 sits in the lowest bits: 0x0820 holds 0, 1, 2 and becomes 0x000204. Bit 15 is
    // ignored here; opcode 0x30 uses it for its fourth index.
    return (2 * (v & 31)) << 16 | (2 * ((v >> 5) & 31)) << 8 | 2 * ((v >> 10) & 31);
}

// Loads n vertices from entry v of segment 4 into cache slots f to f + n - 1. The low half of the
// first word is 1040 * n - 1, so n can be recovered by adding 1 and dividing by 1040.
void vertex_load(ri_context* ctx, ri_buffer* out, uint32_t v, uint32_t n, uint32_t f) {
    if (n == 0 || f + n > 32) ri_fail(ctx, "TNDL: invalid vertex cache range");
    command(ctx, out, 0x04000000u + ((2 * f) << 16) + (n << 10) + (16 * n - 1), 0x04000000u + v * 16);
}

}  // namespace

ri_buffer* tndl_display_lists(ri_context* ctx, const uint8_t* packed, uint64_t available, uint32_t declared_size) {
    // The largest size allowed plus the 8 bytes added below is 0x200000, exactly
    // TNDL_EXPANDED_LIMIT.
    if (declared_size > 0x1FFFF8 || declared_size % 8 != 0) ri_fail(ctx, "TNDL: invalid expanded display-list size");
    const uint64_t expected = uint64_t{declared_size} + 8;
    ri_buffer* out = ri_buf(ctx);
    uint64_t pos = 0;
    for (;;) {
        const uint64_t at = pos;
        const uint32_t op = ri_get_u8(ctx, packed, available, pos++);
        const auto operand = [&]() -> uint32_t { return ri_get_u8(ctx, packed, available, pos++); };
        const auto operand16 = [&]() -> uint32_t {
            // The low byte comes first; a statement of its own fixes the order of the two reads.
            const uint32_t low = operand();
            return low | operand() << 8;
        };
        if (op == 0xFF) {
            if (out->length != expected)
                ri_fail(ctx, "TNDL: expanded display-list size mismatch (%zu/%u)", static_cast<size_t>(out->length),
                        static_cast<uint32_t>(expected));
            return out;
        }
        if (op <= 0x14) {
            // Light sets lie 24 bytes apart in segment 9, with the 0x88 light at the start and the
            // 0x86 light 8 bytes in: opcode 2 gives 0x09000038 and then 0x09000030.
            command(ctx, out, 0xBC000002u, 0x80000040u);
            command(ctx, out, 0x03860010u, 0x09000000u + 24 * op + 8);
            command(ctx, out, 0x03880010u, 0x09000000u + 24 * op);
        } else if (op == 0x15 || op == 0x16 || op == 0x17 || op == 0x2E || op == 0x53) {
            // The low word is the packed opcode itself, so the five modes remain distinct values
            // in the expanded list.
            command(ctx, out, 0xFC000000u, op);
        } else if (op == 0x18 || op == 0x19 || op == 0x2F || op == 0x54 || op == 0x55) {
            command(ctx, out, 0xB9000000u, op);
        } else if ((op >= 0x1A && op <= 0x1F) || op == 0x2C) {
            const uint32_t a = operand(), b = operand();
            const uint32_t t = op == 0x2C ? 0 : op - 0x1A;
            const texture_shape& s = kShapes[t % 3];
            command(ctx, out, 0xE8000000u, 0);
            // In each operand the low nibble is the wrap mode and the high nibble the size mask, a
            // for s and b for t: a = 0x51 and b = 0x62 give 0x00098150. Opcode 0x2C uses the first
            // shape but places the tile at texture memory word 0x100.
            command(ctx, out, 0xF5000000u + (format_of(t) << 16) + (s.line << 9) + (op == 0x2C ? 0x100 : 0),
                    ((b & 0x0F) << 18) + ((b >> 4) << 14) + ((a & 0x0F) << 8) + ((a >> 4) << 4));
            command(ctx, out, 0xF2000000u, (((s.width - 1) * 4) << 12) + (s.height - 1) * 4);
        } else if (op >= 0x20 && op <= 0x25) {
            const uint32_t a = operand();
            // It still has to be read, or the next operand and every opcode after it would be
            // taken from the wrong byte.
            operand();  // unused by the game
            const uint32_t c = operand();
            const uint32_t t = op - 0x20;
            const texture_shape& s = kShapes[t % 3];
            command(ctx, out, 0xFD000000u + (format_of(t) << 16), 0x05000000u + a * 0x800);
            command(ctx, out, 0xE8000000u, 0);
            command(ctx, out, 0xF5000000u + (format_of(t) << 16) + (c & 0x0F), (c >> 4) << 24);
            command(ctx, out, 0xE6000000u, 0);
            command(ctx, out, 0xF3000000u, ((c >> 4) << 24) + ((s.texels - 1) << 12) + s.load_step);
        } else if (op == 0x26) {
            command(ctx, out, 0xBB000001u, 0xFFFFFFFFu);
        } else if (op == 0x27) {
            command(ctx, out, 0xBB000000u, 0x00010001u);
        } else if (op == 0x28) {
            const uint32_t v = operand16();
            const uint32_t c = operand(), d = operand();
            vertex_load(ctx, out, v, c & 0x3F, d & 0x3F);
        } else if (op >= 0x33 && op <= 0x52) {
            vertex_load(ctx, out, operand16(), op - 0x32, 0);
        } else if (op == 0x29) {
            command(ctx, out, 0xBF000000u, triangle_bytes(operand16()));
        } else if (op == 0x58) {
            const uint32_t v = operand16(), u = operand16();
            command(ctx, out, 0xB1000000u | triangle_bytes(v), triangle_bytes(u));
        } else if (op == 0x30) {
            const uint32_t v = operand16(), c = operand();
            // The fourth index has its lowest bit in bit 15 of v and the other four in c: v =
            // 0x8820 with c = 1 gives 3, and the second word becomes 0x06000204.
            const uint32_t i3 = (v >> 15) + (c & 0x0F) * 2;
            command(ctx, out, 0xB5000000u, (2 * i3) << 24 | triangle_bytes(v));
        } else if (op == 0x2A) {
            command(ctx, out, 0xB8000000u, 0);
        } else if (op == 0x2B) {
            // The operand counts 8-byte commands of the expanded list, not bytes of the packed
            // one.
            command(ctx, out, 0x06000000u, 0x07000000u + operand16() * 8);
        } else if (op == 0x2D) {
            command(ctx, out, 0xBE000000u, 0);
        } else if (op == 0x56) {
            command(ctx, out, 0xB7000000u, 0x2000);
        } else if (op == 0x57) {
            command(ctx, out, 0xB6000000u, 0x2000);
        } else {
            ri_fail(ctx, "TNDL: unsupported packed display-list opcode 0x%02X at %zu", op, static_cast<size_t>(at));
        }
        // Every opcode adds at least one command, so this check also bounds the loop when no end
        // opcode comes.
        if (out->length > expected) ri_fail(ctx, "TNDL: expanded display list exceeds declared size");
    }
}
