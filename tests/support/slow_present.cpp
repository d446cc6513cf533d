// A slow display for the window tests of the real binary, loaded into it with LD_PRELOAD: while
// the file that SLOW_PRESENT_FILE names exists, every SDL_RenderPresent takes 150 ms more, as on
// a machine whose renderer cannot keep up. Nothing of the program is changed; the test makes the
// file and removes it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

struct SDL_Renderer;

extern "C" bool SDL_RenderPresent(SDL_Renderer* renderer) {
    using present_fn = bool (*)(SDL_Renderer*);
    static const present_fn real = reinterpret_cast<present_fn>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    const char* file = std::getenv("SLOW_PRESENT_FILE");
    if (file && access(file, F_OK) == 0) {
        const timespec slow{0, 150000000};
        nanosleep(&slow, nullptr);
    }
    return real ? real(renderer) : false;
}
