// ppm_compare A B MAX_MEAN: compares two binary PPM pictures of one size channel by channel and
// prints "ppm compare: mean=%.3f worst=%d"; exit 0 when the mean channel difference is at most
// MAX_MEAN, 1 when it is larger or the sizes differ, 2 when a file is no binary PPM of 8 bits.
// The display tests hold a back end's captures against the software drawing of the same frame.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// "P6", width, height, 255, one whitespace, then width x height x 3 bytes.
bool read_ppm(const char* path, picture* out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> out->width >> out->height >> maximum) || magic != "P6" || maximum != 255 || out->width < 1 ||
        out->height < 1 || out->width > 16384 || out->height > 16384)
        return false;
    in.get();
    out->rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out->rgb.size() == size_t(out->width) * size_t(out->height) * 3u;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ppm_compare A B MAX_MEAN\n");
        return 2;
    }
    picture a, b;
    if (!read_ppm(argv[1], &a) || !read_ppm(argv[2], &b)) {
        std::fprintf(stderr, "ppm compare: not a binary 8-bit PPM: %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    if (a.width != b.width || a.height != b.height) {
        std::printf("ppm compare: sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    double sum = 0;
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
        sum += d;
        if (d > worst) worst = d;
    }
    const double mean = sum / double(a.rgb.size());
    std::printf("ppm compare: mean=%.3f worst=%d\n", mean, worst);
    return mean <= std::atof(argv[3]) ? 0 : 1;
}
