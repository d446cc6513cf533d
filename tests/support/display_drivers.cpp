// Linked into the display tests only. Graphics drivers (Mesa's GL and Vulkan drivers) keep a few
// allocations for the life of the process and are unloaded before LeakSanitizer looks at the
// heap: the allocations then look lost, and their stacks name no module, so no suppression can
// match them. Keeping every module loaded until exit leaves the driver's own pointers to them in
// place, and anything that is really lost still names the driver that lost it.
extern "C" int dlclose(void*) { return 0; }
