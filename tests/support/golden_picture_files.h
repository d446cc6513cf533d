// The pictures the golden checks keep for a look (support/golden_pictures.h): written as PPM files
// into the folder TOVA_TEST_PICTURES names, and only then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct orvane_software_frame;

// The folder TOVA_TEST_PICTURES names; null when it is unset or empty.
const char* golden_pictures_folder();
// Writes ARGB pixels (`stride` pixels a row) as "<folder>/<name>.ppm" when the folder is set (the
// name's spaces, commas and slashes become dashes): 1 written or not asked for, 0 when the file
// could not be written.
int golden_picture_keep(const std::string& name, const uint32_t* argb, size_t width, size_t height, size_t stride);
// The same for a software frame, at its physical size.
int golden_picture_keep(const std::string& name, const orvane_software_frame& frame);
