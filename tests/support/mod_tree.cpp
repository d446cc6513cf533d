/*
 * Builds a throwaway folder of mods on disk for a test. The constructor makes the root and the
 * destructor deletes it; in between, the writers turn relative names into paths below that root.
 * Folder mods and ZIP mods both end in the byte form of file(), which creates missing parent
 * folders and throws when a write fails.
 */
#include "support/mod_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Both arguments go in unescaped, so a quote or backslash in them must already be valid JSON text.
std::string mod_manifest_text(const std::string& id, const std::string& extra) {
    return "{\"id\":\"" + id + "\",\"name\":\"Mod " + id + "\",\"version\":\"1.0.0\",\"api_version\":1," +
           "\"pack\":\"content.pack\"" + extra + "}";
}

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

mod_tree::mod_tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tova-mods-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mod_tree: cannot create a temporary folder");
    root = buffer.data();
}

mod_tree::~mod_tree() {
    // The error_code overload keeps a filesystem error from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string mod_tree::path(const std::string& relative) const { return root + "/" + relative; }

std::string mod_tree::folder(const std::string& relative) const {
    std::string full = path(relative);
    std::filesystem::create_directories(full);
    return full;
}

std::string mod_tree::file(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path full = path(relative);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream failed, so this one test covers both steps.
    if (!out) throw std::runtime_error("mod_tree: cannot write " + full.string());
    return full.string();
}

std::string mod_tree::file(const std::string& relative, const std::string& text) const {
    return file(relative, text_bytes(text));
}

std::string mod_tree::folder_mod(const std::string& folder_name, const std::string& manifest,
                                 const std::vector<std::pair<std::string, std::string>>& files) const {
    std::string full = folder(folder_name);
    file(folder_name + "/mod.json", manifest);
    // Written after the manifest with truncation, so an entry named "mod.json" replaces it.
    for (const auto& [name, text] : files) file(folder_name + "/" + name, text);
    return full;
}

std::string mod_tree::zip_mod(const std::string& name, const std::vector<zip_writer_entry>& entries,
                              const zip_writer_options& options) const {
    return file(name + ".zip", zip_write(entries, options));
}
