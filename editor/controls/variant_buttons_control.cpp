/*
 * Lays out one pill per variant row of the current model, left to right from the control's left
 * edge. Each pill is 110 wide if the row has a display name and 52 if not, with 9 between pills.
 * The layout is recomputed from variantRowsOf(current().first) on every call, so pill, Draw and
 * OnMouseDown all follow the model of the moment. A click goes out through `select`, and IsDirty
 * compares current() with the pair last drawn.
 */
#include "editor/controls/variant_buttons_control.hpp"

#include <cassert>
#include <cstring>
#include <string>

#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/model_keys.hpp"
#include "reverb/variant_table.hpp"

namespace ombrithal::controls {

using namespace iplug::igraphics;

namespace {

constexpr float kPillHeight = 24.f;
constexpr float kPlainWidth = 52.f;
constexpr float kNamedWidth = 110.f;  // a variant with a name of its own
constexpr float kGap = 9.f;
constexpr int kFillAlpha = 66;
constexpr IColor kOutline(82, 250, 250, 250);

// A null name and an empty name both count as no name.
bool hasName(const dsp::VariantRow& row) { return row.displayName != nullptr && *row.displayName != '\0'; }

std::string labelOf(const dsp::VariantRow& row, size_t position) {
    // Unnamed rows are numbered from 1 by position; names are upper-cased in ASCII, so "Warm"
    // becomes "WARM".
    if (!hasName(row)) return std::to_string(position + 1);
    std::string label = row.displayName;
    for (char& c : label)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return label;
}

}  // namespace

std::vector<int> variantRowsOf(int model) {
    std::vector<int> rows;
    if (model < 0 || model >= static_cast<int>(kModelKeys.size())) return rows;
    const char* key = kModelKeys[static_cast<size_t>(model)];
    for (int i = 0; i < dsp::kVariantCount; ++i)
        if (std::strcmp(dsp::kReverbVariants[static_cast<size_t>(i)].modelKey, key) == 0) rows.push_back(i);
    return rows;
}

VariantButtonsControl::VariantButtonsControl(const IRECT& bounds, const IText& text, const IColor& colour,
                                             std::function<std::pair<int, int>()> current,
                                             std::function<void(int)> select)
    : IControl(bounds),
      text(text),
      colour(255, colour.R, colour.G, colour.B),
      current(std::move(current)),
      select(std::move(select)) {
    assert(this->current && this->select);
}

VariantButtonsControl::~VariantButtonsControl() = default;

IRECT VariantButtonsControl::pill(unsigned position) const {
    const std::vector<int> rows = variantRowsOf(current().first);
    float x = mRECT.L;
    for (size_t q = 0; q < rows.size(); ++q) {
        const float width =
            hasName(dsp::kReverbVariants[static_cast<size_t>(rows[q])]) ? kNamedWidth : kPlainWidth;
        if (q == position) return IRECT(x, mRECT.T, x + width, mRECT.T + kPillHeight);
        // A named row followed by a plain one gives x ranges of 0–110 and 119–171 from the left
        // edge.
        x += width + kGap;
    }
    return IRECT();
}

void VariantButtonsControl::Draw(IGraphics& g) {
    // The pair is recorded before drawing, so IsDirty compares against what this draw shows.
    shown = current();
    const std::vector<int> rows = variantRowsOf(shown.first);
    for (size_t q = 0; q < rows.size(); ++q) {
        const IRECT r = pill(static_cast<unsigned>(q));
        // A position of -1, or one past the last row, fills no pill.
        const bool isCurrent = static_cast<int>(q) == shown.second;
        if (isCurrent)
            g.FillRoundRect(IColor(kFillAlpha, colour.R, colour.G, colour.B), r, r.H() / 2.f, &mBlend);
        // The outline is inset half a pixel so the 1 px stroke falls inside r, and a radius of
        // half the height rounds each end fully.
        const IRECT outline = r.GetPadded(-0.5f);
        g.DrawRoundRect(isCurrent ? colour : kOutline, outline, outline.H() / 2.f, &mBlend, 1.f);
        const std::string label = labelOf(dsp::kReverbVariants[static_cast<size_t>(rows[q])], q);
        g.DrawText(text.WithAlign(EAlign::Center), label.c_str(), r, &mBlend);
    }
}

void VariantButtonsControl::OnMouseDown(float x, float y, const IMouseMod&) {
    const size_t count = variantRowsOf(current().first).size();
    for (unsigned q = 0; q < count; ++q) {
        if (pill(q).Contains(x, y)) {  // an empty rectangle holds no point
            // select receives the position within the model, not the row index in the table.
            select(static_cast<int>(q));
            SetDirty(false);
            return;
        }
    }
}

bool VariantButtonsControl::IsDirty() { return current() != shown || IControl::IsDirty(); }

}  // namespace ombrithal::controls
