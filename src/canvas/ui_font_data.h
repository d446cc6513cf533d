// The three embedded faces: subsets of Nunito Black, ExtraBold and Black Italic cut by the build
// (cmake/EmbedFonts.cmake). Their licence ships beside the program as LICENSE-Nunito-OFL.txt.
#pragma once

extern const unsigned char orvane_embed_NunitoBlack_ttf[];
extern const unsigned int orvane_embed_NunitoBlack_ttf_len;
extern const unsigned char orvane_embed_NunitoExtraBold_ttf[];
extern const unsigned int orvane_embed_NunitoExtraBold_ttf_len;
extern const unsigned char orvane_embed_NunitoBlackItalic_ttf[];
extern const unsigned int orvane_embed_NunitoBlackItalic_ttf_len;
