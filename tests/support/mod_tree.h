// A temporary mod root for tests: a fresh folder under the system's temporary directory, removed
// with everything in it when the tree goes out of scope. Tests write folder mods (a manifest
// and files) and ZIP mods (through zip_writer) into it, and extra roots as sub-folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/zip_writer.h"

// A manifest text with the required fields, the given id and a pack, plus `extra` members
// (each beginning with ",").
std::string mod_manifest_text(const std::string& id, const std::string& extra = "");

struct mod_tree {
    mod_tree();
    ~mod_tree();
    mod_tree(const mod_tree&) = delete;
    mod_tree& operator=(const mod_tree&) = delete;

    std::string root;  // the temporary folder, without a trailing "/"

    // root + "/" + relative.
    std::string path(const std::string& relative) const;
    // Creates the folder (and its parents) below the root; returns its path.
    std::string folder(const std::string& relative) const;
    // Writes a file below the root, creating its folders; returns its path.
    std::string file(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::string file(const std::string& relative, const std::string& text) const;
    // "<folder>/mod.json" with the manifest text, and further files inside the folder.
    std::string folder_mod(const std::string& folder, const std::string& manifest,
                           const std::vector<std::pair<std::string, std::string>>& files = {}) const;
    // "<name>.zip" written by zip_writer from the entries; returns its path.
    std::string zip_mod(const std::string& name, const std::vector<zip_writer_entry>& entries,
                        const zip_writer_options& options = {}) const;
};

// Bytes of a text, for zip entries.
std::vector<uint8_t> text_bytes(const std::string& text);
