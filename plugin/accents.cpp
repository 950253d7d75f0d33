/*
 * Reads and sets the editor's accent row, forcing it into range both ways.
 */
#include "plugin/accents.hpp"

#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "plugin/ombrithal.hpp"

iplug::igraphics::IColor Ombrithal::resolvedAccent(int alpha) const {
    // accentRow makes a bad stored value row 0, so the index stays in range.
    const auto& accent = ombrithal::plugin::kAccents[static_cast<std::size_t>(
        ombrithal::plugin::accentRow(accentIndex.load(std::memory_order_acquire)))];
    return {alpha, accent.red, accent.green, accent.blue};
}

void Ombrithal::setAccentIndex(int row) {
    ombrithal::plugin::exchangeAccent(accentIndex, rebuildEditor, ombrithal::plugin::accentRow(row));
}
