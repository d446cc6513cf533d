// The menus' driver preview: milliseconds per 256-pixel render (a 512 x 512 software draw of the
// rigged driver on its kart, reduced 2 x 2) while the turntable turns, after the one-time build.
//   menu_driver_model [RENDERS]   renders timed (default 60; the median is shown)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/bench_short.h"
#include "support/menu_preview_pack.h"
#include "ui/menu_driver_model.h"

int main(int argc, char** argv) {
    const int renders = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench_count(60, 4);
    model_pack p = menu_preview_pack();
    orvane_menu_driver_model* model = orvane_menu_driver_model_create();
    if (!model) return 1;
    ui_image image{};
    orvane_menu_driver_model_request request{3, 0, 256, 0.0, 0, 0};
    if (!orvane_menu_driver_model_render(model, &p.pack, &request, &image)) {
        orvane_menu_driver_model_destroy(model);
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < renders; ++i) {
        request.angle = 0.05 * i;
        request.tick = uint32_t(i);
        const auto start = std::chrono::steady_clock::now();
        const int ok = orvane_menu_driver_model_render(model, &p.pack, &request, &image);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            orvane_menu_driver_model_destroy(model);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("menu driver preview: %.3f ms per 256-pixel render (median of %d)\n", ms[ms.size() / 2], renders);
    orvane_menu_driver_model_destroy(model);
    return 0;
}
