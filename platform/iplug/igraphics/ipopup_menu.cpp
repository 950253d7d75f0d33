/*
 * Builds and edits the ordered item list of a popup menu. Items are held by unique_ptr, so
 * removing an item or clearing the menu destroys the item and any submenu it carries. Indices out
 * of range turn the reads into null or empty text and the edits into no-ops.
 */
#include "platform/iplug/igraphics/ipopup_menu.hpp"

namespace iplug::igraphics {

IPopupMenu::Item::Item(const char* text, int flags, int tag)
    : mText(text ? text : ""), mFlags(flags), mTag(tag) {}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu) : mText(text ? text : ""), mSubmenu(submenu) {}

IPopupMenu::Item::~Item() = default;

IPopupMenu::IPopupMenu(const char* rootTitle, int prefix, bool multicheck)
    : mRootTitle(rootTitle ? rootTitle : ""), mPrefix(prefix), mMultiCheck(multicheck) {}

IPopupMenu::~IPopupMenu() = default;

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index) {
    // Ownership is taken before any check, so the menu holds the item on every path where it is
    // non-null.
    std::unique_ptr<Item> owned(item);
    if (!owned) return nullptr;
    // Example with 3 items: index -1 or 3 appends, while index 1 inserts before the old item 1,
    // which moves to index 2.
    if (index < 0 || index >= NItems()) {
        mItems.push_back(std::move(owned));
        return mItems.back().get();
    }
    return mItems.insert(mItems.begin() + index, std::move(owned))->get();
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int flags) {
    return AddItem(new Item(text, flags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index) {
    return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index) {
    return AddItem(new Item("", Item::kSeparator), index);
}

void IPopupMenu::RemoveItem(int index) {
    if (index >= 0 && index < NItems()) mItems.erase(mItems.begin() + index);
}

void IPopupMenu::Clear(bool resetEverything) {
    mItems.clear();
    // The chosen index is reset because the item it pointed at is gone. The root title is kept in
    // both modes.
    mChosenItemIdx = -1;
    if (resetEverything) {
        mPrefix = 0;
        mMultiCheck = false;
    }
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) const {
    if (index < 0 || index >= NItems()) return nullptr;
    return mItems[static_cast<size_t>(index)].get();
}

const char* IPopupMenu::GetItemText(int index) const {
    const Item* item = GetItem(index);
    return item ? item->GetText() : "";
}

void IPopupMenu::CheckItem(int index, bool on) {
    if (Item* item = GetItem(index)) item->SetChecked(on);
}

void IPopupMenu::CheckItemAlone(int index) {
    // Every item other than index is unchecked; an index out of range unchecks them all.
    for (int i = 0; i < NItems(); ++i) CheckItem(i, i == index);
}

}  // namespace iplug::igraphics
