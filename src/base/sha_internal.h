// Seams of the hash engine for its tests and benchmark; the program itself never calls these.
#pragma once

// Makes every following hash run on the portable code path (on != 0) or on the fastest path
// this CPU offers (on == 0). Returns the previous setting.
int tova_sha_force_portable(int on);

// 1 when this CPU's SHA instructions are available to the engine, else 0.
int tova_sha_accelerated(void);
