// Identity of the one supported Ferrow (US) release: the SHA-1 of its bytes from 0x8000 up to
// the used size, as 40 lowercase hexadecimal characters. Empty while that digest is not known:
// every dump is then refused at the digest step, and no setting or switch skips the check.
#pragma once

constexpr char FRRW_SUPPORTED_ROM_SHA1[] = "";
