// Identity of the one supported Tundrel (US, revision 0) release: the SHA-1 of its 12 MiB in
// big-endian order, as 40 lowercase hexadecimal characters. Empty while that digest is not
// known: every dump is then refused after the size, order and revision checks, and no setting
// or switch skips the check.
#pragma once

constexpr char TNDL_SUPPORTED_ROM_SHA1[] = "";
