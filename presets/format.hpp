#pragma once

namespace corvandell::presets {

// What tells one product's preset files from another's. A plain constant; the functions that take it do the
// work.
struct Format {
    const char* extension;  // with its leading dot
    const char* header;     // the exact first line of every file
    const char* folder;     // the product's folder inside the user's data folder
    const char* product;    // the product word in error texts
};

}  // namespace corvandell::presets

namespace ombrithal::offline {

inline constexpr corvandell::presets::Format kPresetFormat{".ompreset", "Ombrithal preset 1", "Ombrithal",
                                                           "Ombrithal"};

}  // namespace ombrithal::offline
