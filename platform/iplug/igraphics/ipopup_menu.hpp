/*
 * Items are kept in insertion order and addressed by index, and each item's state lives in one
 * flag word read and written through Item's accessors. The chosen index is set from outside
 * (SetChosenItemIdx) and read back through GetChosenItem, which range-checks it. A submenu is
 * reached through the Item that owns it, so a path of indices walks down the tree one menu at a
 * time.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics {

// A menu of items, some of which may open submenus. The menu owns its items and submenus.
class IPopupMenu {
  public:
    class Item {
      public:
        // The flags are bits and combine with |; for example kDisabled | kChecked is 5.
        enum Flags { kNoFlags = 0, kDisabled = 1, kTitle = 2, kChecked = 4, kSeparator = 8 };

        // A tag of -1 is the default when none is given.
        Item(const char* text, int flags = kNoFlags, int tag = -1);
        // The item takes ownership of the submenu and starts with no flags.
        Item(const char* text, IPopupMenu* submenu);
        ~Item();
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        const char* GetText() const { return mText.c_str(); }
        void SetText(const char* text) { mText = text ? text : ""; }
        int GetFlags() const { return mFlags; }
        int GetTag() const { return mTag; }
        bool GetEnabled() const { return !(mFlags & kDisabled); }
        bool GetChecked() const { return (mFlags & kChecked) != 0; }
        bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
        bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
        void SetEnabled(bool on) { SetFlag(kDisabled, !on); }
        void SetChecked(bool on) { SetFlag(kChecked, on); }
        IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
        // Whether the user can pick it: not a separator, not a title, not disabled, no submenu.
        bool IsChoosable() const { return GetEnabled() && !GetIsSeparator() && !GetIsTitle() && !mSubmenu; }

      private:
        // Sets or clears only the given bit. For example, SetFlag(kChecked, false) on flags 5
        // leaves 1.
        void SetFlag(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

        std::string mText;
        int mFlags = kNoFlags;
        int mTag = -1;
        std::unique_ptr<IPopupMenu> mSubmenu;
    };

    // prefix and multicheck are only stored here and returned by their getters.
    explicit IPopupMenu(const char* rootTitle = "", int prefix = 0, bool multicheck = false);
    ~IPopupMenu();
    IPopupMenu(const IPopupMenu&) = delete;
    IPopupMenu& operator=(const IPopupMenu&) = delete;

    // index -1 appends; the menu takes ownership of the item (and of a submenu).
    Item* AddItem(Item* item, int index = -1);
    Item* AddItem(const char* text, int index = -1, int flags = Item::kNoFlags);
    Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
    Item* AddSeparator(int index = -1);
    void RemoveItem(int index);
    void Clear(bool resetEverything = true);

    int NItems() const { return static_cast<int>(mItems.size()); }
    // Null when the index is out of range.
    Item* GetItem(int index) const;
    const char* GetItemText(int index) const;
    // -1 while nothing is chosen, and again after Clear.
    int GetChosenItemIdx() const { return mChosenItemIdx; }
    // Any value is accepted; GetChosenItem turns an index out of range into null.
    void SetChosenItemIdx(int index) { mChosenItemIdx = index; }
    Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }
    const char* GetRootTitle() const { return mRootTitle.c_str(); }
    void SetRootTitle(const char* title) { mRootTitle = title ? title : ""; }
    int GetPrefix() const { return mPrefix; }
    void SetPrefix(int prefix) { mPrefix = prefix; }
    bool GetMultiCheck() const { return mMultiCheck; }
    void SetMultiCheck(bool on) { mMultiCheck = on; }
    void CheckItem(int index, bool on);
    void CheckItemAlone(int index);

  private:
    std::vector<std::unique_ptr<Item>> mItems;
    std::string mRootTitle;
    int mPrefix = 0;
    bool mMultiCheck = false;
    int mChosenItemIdx = -1;
};

}  // namespace iplug::igraphics
