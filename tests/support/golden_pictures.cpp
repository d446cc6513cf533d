#include "support/golden_picture_files.h"

#include <cstdlib>
#include <sys/stat.h>

#include "frame/software_frame.h"

const char* golden_pictures_folder() {
    const char* folder = std::getenv("TOVA_TEST_PICTURES");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

int golden_picture_keep(const std::string& name, const orvane_software_frame& frame) {
    const char* folder = golden_pictures_folder();
    if (folder == nullptr) return 1;
    mkdir(folder, 0755);
    // A name of words gives a file name of words joined by dashes.
    std::string file = name;
    for (char& c : file)
        if (c == ' ' || c == '/' || c == ',') c = '-';
    return orvane_software_frame_write_ppm(&frame, (std::string(folder) + "/" + file + ".ppm").c_str());
}

int golden_picture_keep(const std::string& name, const uint32_t* argb, size_t width, size_t height, size_t stride) {
    if (golden_pictures_folder() == nullptr) return 1;
    // A frame over the pixels, only read by the writer.
    orvane_software_frame frame{};
    if (!orvane_software_frame_init(&frame, const_cast<uint32_t*>(argb), width, height)) return 0;
    frame.stride = stride;
    return golden_picture_keep(name, frame);
}
