/*
 * Reads a mod's JSON description into a fixed-size record and checks lists of mod folders. The
 * parser walks the object key by key: a key is looked up in kFieldNames, its bit is set in a mask
 * of fields seen, and read_value picks the reader and the check for that field. Rules that need
 * more than one field wait until the object has closed. The first failure ends the parse with one
 * message that names the field or the manifest.
 */
#include "mods/mod_manifest.h"

#include <cstring>

#include "base/json_cursor.h"
#include "base/message.h"
#include "mods/mod_id.h"

namespace {

constexpr char kInvalidValue[] = "invalid value or unsupported API version";

// The values index kFieldNames and number the bits of the parser's seen mask, so a new field needs
// its name at the same position and must stand before FIELD_COUNT.
enum field : unsigned {
    FIELD_ID,
    FIELD_NAME,
    FIELD_VERSION,
    FIELD_API_VERSION,
    FIELD_PACK,
    FIELD_SCRIPT,
    FIELD_DEPENDS,
    FIELD_LOAD_AFTER,
    FIELD_TARGETS,
    FIELD_COUNT,
};

constexpr const char* kFieldNames[FIELD_COUNT] = {"id", "name", "version", "api_version", "pack",
                                                  "script", "depends", "load_after", "targets"};

// Three dot-separated runs of digits, none of two or more digits starting with 0.
bool version_valid(const char* text) {
    int components = 0;
    const char* p = text;
    for (;;) {
        const char* start = p;
        while (*p >= '0' && *p <= '9') ++p;
        // "1.0.10" passes; "1.02.0" fails on the leading zero and "1..2" on the empty run.
        if (p == start || (p - start > 1 && *start == '0')) return false;
        ++components;
        if (*p == '\0') return components == 3;
        // A dot after the third run would begin a fourth, so it fails here.
        if (*p != '.' || components == 3) return false;
        ++p;
    }
}

// A relative path that can only name something inside the mod.
bool path_valid(const char* text) {
    if (text[0] == '\0' || text[0] == '/') return false;
    const char* component = text;
    for (const char* p = text;; ++p) {
        // Unsigned, since a plain char may be signed and UTF-8 bytes from 0x80 up would then count
        // as control characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\0') {
            size_t length = static_cast<size_t>(p - component);
            if (length == 0) return false;
            // Refuses "." and ".." as whole components, so "a/../b" fails while "..a" and ".cfg"
            // pass.
            if (component[0] == '.' && (length == 1 || (length == 2 && component[1] == '.'))) return false;
            if (c == '\0') return true;
            component = p + 1;
            continue;
        }
        // A colon or backslash could name a drive or a folder on Windows.
        if (c < 0x20 || c == ':' || c == '\\') return false;
    }
}

bool script_valid(const char* text) {
    size_t length = std::strlen(text);
    // The length test stands before strcmp, which would otherwise start in front of a text shorter
    // than 4. The name ".lua" alone has 4 characters and fails.
    return path_valid(text) && length >= 5 && std::strcmp(text + length - 4, ".lua") == 0;
}

// A JSON array of distinct mod ids, at most 16.
bool id_list(orvane_json_cursor* cursor, char (*ids)[64], uint8_t* count) {
    if (!orvane_json_take(cursor, '[')) return false;
    *count = 0;
    if (orvane_json_take(cursor, ']')) return true;
    for (;;) {
        char id[64];
        // The count is tested before the string is read, so a seventeenth id fails and never
        // reaches the full array.
        if (*count == ORVANE_MOD_MANIFEST_MAX_LINKS || !orvane_json_string(cursor, id, sizeof id) ||
            !orvane_mod_id_valid(id))
            return false;
        for (uint8_t i = 0; i < *count; ++i)
            if (std::strcmp(ids[i], id) == 0) return false;
        std::memcpy(ids[(*count)++], id, sizeof id);
        if (orvane_json_take(cursor, ']')) return true;
        if (!orvane_json_take(cursor, ',')) return false;
    }
}

// A non-empty array of "2d" and "3d", each at most once.
bool target_list(orvane_json_cursor* cursor, uint8_t* targets) {
    if (!orvane_json_take(cursor, '[')) return false;
    *targets = 0;
    // Unlike id_list, there is no look for ']' before the first string, so an empty array fails.
    for (;;) {
        char text[4];
        if (!orvane_json_string(cursor, text, sizeof text)) return false;
        uint8_t bit = std::strcmp(text, "2d") == 0   ? ORVANE_MOD_TARGET_2D
                      : std::strcmp(text, "3d") == 0 ? ORVANE_MOD_TARGET_3D
                                                     : 0;
        // Zero means an unknown name; a bit already set means the name was repeated.
        if (bit == 0 || (*targets & bit) != 0) return false;
        *targets |= bit;
        if (orvane_json_take(cursor, ']')) return true;
        if (!orvane_json_take(cursor, ',')) return false;
    }
}

bool string_value(orvane_json_cursor* cursor, char* out, size_t capacity) {
    return orvane_json_string(cursor, out, capacity) == 1;
}

bool read_value(orvane_json_cursor* cursor, field key, orvane_mod_manifest* m) {
    switch (key) {
        case FIELD_ID: return string_value(cursor, m->id, sizeof m->id) && orvane_mod_id_valid(m->id);
        case FIELD_NAME: return string_value(cursor, m->name, sizeof m->name) && m->name[0] != '\0';
        case FIELD_VERSION: return string_value(cursor, m->version, sizeof m->version) && version_valid(m->version);
        case FIELD_API_VERSION: {
            // The number is checked and then dropped, as the record has no place for it.
            uint32_t api = 0;
            return orvane_json_number(cursor, &api) == 1 && api == 1;
        }
        case FIELD_PACK: return string_value(cursor, m->pack, sizeof m->pack) && path_valid(m->pack);
        case FIELD_SCRIPT: return string_value(cursor, m->script, sizeof m->script) && script_valid(m->script);
        case FIELD_DEPENDS: return id_list(cursor, m->depends, &m->depends_count);
        case FIELD_LOAD_AFTER: return id_list(cursor, m->load_after, &m->load_after_count);
        case FIELD_TARGETS: return target_list(cursor, &m->targets);
        case FIELD_COUNT: break;
    }
    return false;
}

bool lists_self(const char (*ids)[64], uint8_t count, const char* id) {
    for (uint8_t i = 0; i < count; ++i)
        if (std::strcmp(ids[i], id) == 0) return true;
    return false;
}

// Returns 0 so that a parse step can write its message and fail in one statement.
int fail(char* error, const char* context, const char* reason) {
    tova_message(error, ORVANE_MOD_MESSAGE_SIZE, "%s: %s", context, reason);
    return 0;
}

}  // namespace

int orvane_mod_manifest_parse(const char* text, size_t length, orvane_mod_manifest* out, char* error) {
    if (error != nullptr) error[0] = '\0';
    if (text == nullptr || out == nullptr || length > ORVANE_MOD_MANIFEST_MAX_BYTES)
        return fail(error, "manifest", "invalid size");
    // Parsed into a copy: the caller's record changes only on success.
    orvane_mod_manifest m{};
    // The default for a manifest without "targets". target_list clears it first, so ["3d"] gives 2
    // and not 3.
    m.targets = ORVANE_MOD_TARGET_2D;
    orvane_json_cursor cursor{text, text + length};
    if (!orvane_json_take(&cursor, '{')) return fail(error, "manifest", "expected object");
    unsigned seen = 0;
    // An empty object skips the loop and then fails the test for required fields.
    if (!orvane_json_take(&cursor, '}')) {
        for (;;) {
            char key[64];
            if (!orvane_json_string(&cursor, key, sizeof key) || !orvane_json_take(&cursor, ':'))
                return fail(error, "manifest", "expected field and colon");
            unsigned f = 0;
            while (f < FIELD_COUNT && std::strcmp(kFieldNames[f], key) != 0) ++f;
            if (f == FIELD_COUNT) return fail(error, key, "unknown field");
            // Without this a repeated key would silently overwrite the earlier value.
            if (seen & (1u << f)) return fail(error, key, "duplicate field");
            seen |= 1u << f;
            if (!read_value(&cursor, field(f), &m)) return fail(error, key, kInvalidValue);
            if (orvane_json_take(&cursor, '}')) break;
            if (!orvane_json_take(&cursor, ',')) return fail(error, key, "expected comma or closing brace");
        }
    }
    if (orvane_json_whitespace(&cursor) != cursor.end) return fail(error, "manifest", "trailing data");
    // Bits 0 to 3 make 15. With a pack (16) the mask is at least 31 and with a script (32) at
    // least 47; 15 alone fails the second test.
    const unsigned required = (1u << FIELD_ID) | (1u << FIELD_NAME) | (1u << FIELD_VERSION) | (1u << FIELD_API_VERSION);
    if ((seen & required) != required || (seen & ((1u << FIELD_PACK) | (1u << FIELD_SCRIPT))) == 0)
        return fail(error, "manifest", "id, name, version, api_version and a pack or script are required");
    // Checked only now because "id" may come after the lists in the object.
    if (lists_self(m.depends, m.depends_count, m.id)) return fail(error, "depends", "self dependency");
    if (lists_self(m.load_after, m.load_after_count, m.id)) return fail(error, "load_after", "self dependency");
    tova_escape_controls(m.name, m.shown_name, sizeof m.shown_name);
    *out = m;
    return 1;
}

orvane_mod_roots orvane_mod_roots_one(const char* root) {
    orvane_mod_roots roots{};
    roots.paths[0] = root;
    roots.count = 1;
    return roots;
}

int orvane_mod_roots_valid(const orvane_mod_roots* roots) {
    if (roots == nullptr || roots->count < 1 || roots->count > ORVANE_MOD_ROOTS_MAX) return 0;
    for (size_t i = 0; i < roots->count; ++i) {
        const char* root = roots->paths[i];
        if (root == nullptr || root[0] == '\0') return 0;
        // strnlen stops after 4096 bytes, so an overlong text is not read to its end.
        if (strnlen(root, ORVANE_MOD_ROOT_MAX_LENGTH + 1) > ORVANE_MOD_ROOT_MAX_LENGTH) return 0;
        // Paths are compared as text, so "mods" and "mods/" count as two roots.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(roots->paths[j], root) == 0) return 0;
    }
    return 1;
}
