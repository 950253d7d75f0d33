// The host closes the editor, or removes the plug-in, while a message box of the plug-in shows: a window's
// box runs the host's timers and messages in its loop, and the headless box's handler stands for them here.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/controls/preset_bar_control.hpp"
#include "editor_fixture.hpp"
#include "presets/factory_presets.hpp"
#include "presets/preset_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using corvandell::controls::PresetBarControl;
using corvandell::presets::SavedPreset;
using iplug::igraphics::IGraphicsHeadless;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using ombrithal::testing::LoggedPlug;
using ombrithal::testing::presetText;
using ombrithal::testing::readText;
using ombrithal::testing::writeText;

constexpr IMouseMod kLeft(true);
const std::vector<unsigned char> kDamagedState = {'1', 'S', 'M', 'O'};

// A plug-in with its editor open and an empty preset folder, made afresh for each case. While a box shows,
// the host closes the editor or removes the plug-in, then answers Yes, an answer that must count for nothing.
struct HostClosesDuringABox : ::testing::Test {
    std::unique_ptr<LoggedPlug> plug;
    IGraphicsHeadless* ui = nullptr;
    fs::path folder;
    std::vector<std::string> shown;  // the boxes' texts
    std::optional<ombrithal::offline::FactoryPresetsForTesting> factory;

    void begin() {
        end();
        plug = std::make_unique<LoggedPlug>();
        folder = plug->presetDirectory();
        fs::remove_all(folder);
        ui = plug->open();
        ASSERT_NE(ui, nullptr);
    }
    void end() {
        if (plug) plug->close();
        plug.reset();
        factory.reset();
        shown.clear();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove(folder, ignored);  // a case may have put a plain file there
    }
    void TearDown() override { end(); }

    void hostWhileABoxShows(bool removesPlugin) {
        ui->mMessageBoxHandler = [this, removesPlugin](const IGraphicsHeadless::MessageBoxShown& box) {
            shown.push_back(box.text);
            if (removesPlugin)
                plug.reset();
            else
                plug->close();
            return iplug::igraphics::kYES;
        };
    }

    PresetBarControl* bar() const {
        for (int i = 0; i < ui->NControls(); ++i)
            if (auto* c = dynamic_cast<PresetBarControl*>(ui->GetControl(i))) return c;
        return nullptr;
    }
    IRECT region(int r) const { return bar()->layout()[static_cast<std::size_t>(r - 1)]; }
    // Only the press: the editor may be gone before its release.
    void press(float x, float y) { ui->OnMouseDown(x, y, kLeft); }
    void press(int r) { press(region(r).MW(), region(r).MH()); }
    void click(int r) {
        press(r);
        ui->OnMouseUp(region(r).MW(), region(r).MH(), kLeft);
    }

    // A plain file where the preset folder should be: every save fails, root or not.
    void blockFolder() {
        fs::create_directories(folder.parent_path());
        writeText(folder, "in the way");
    }
    void current(const std::string& name) { plug->exchangeCurrentPreset({name, false, false}); }
    void writePreset(const std::string& name, const std::vector<unsigned char>& state) {
        fs::create_directories(folder);
        writeText(folder / (name + ".ompreset"), presetText(name, state));
    }
};

TEST_F(HostClosesDuringABox, TheAnswerIsDroppedAndNothingTouchesWhatWent) {
    struct Path {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> act;
        std::string box;    // how the box's text begins
        const char* keeps;  // a preset file the dropped Yes would have replaced, or null
    };
    const std::string saveFailed = "Could not save the preset: ";
    const std::string loadFailed = "Could not load the preset: ";
    const Path paths[] = {
        {"Save in the bar",
         [&] {
             blockFolder();
             current("Mine");
         },
         [&] { press(PresetBarControl::kSave); }, saveFailed, nullptr},
        {"Save as, ended by Return", [&] { blockFolder(); },
         [&] {
             click(PresetBarControl::kSaveAs);
             ui->CommitTextEntry("New");
         },
         saveFailed, nullptr},
        {"Save as, ended by a press elsewhere",
         [&] {
             blockFolder();
             current("Mine");
         },
         [&] {
             click(PresetBarControl::kSaveAs);
             press(300.f, 590.f);  // below the panel, on nothing
         },
         saveFailed, nullptr},
        {"a damaged preset chosen from the list", [&] { writePreset("Bad", kDamagedState); },
         [&] {
             click(PresetBarControl::kName);
             ui->ChoosePopupItem(0);
         },
         loadFailed, nullptr},
        {"a damaged factory preset chosen from the list",
         [&] {
             factory.emplace(std::vector<SavedPreset>{{"Broken", kDamagedState, {}}});
         },
         [&] {
             click(PresetBarControl::kName);
             ui->ChoosePopupItem({0, 0});
         },
         loadFailed, nullptr},
        {"the next arrow onto a damaged preset", [&] { writePreset("Bad", kDamagedState); },
         [&] { press(PresetBarControl::kNext); }, loadFailed, nullptr},
        {"the question at the tick after a save over another preset",
         [&] {
             writePreset("Hall", ombrithal::testing::sampleState(1));
             plug->saveFromPresetBar("Hall");
         },
         [&] { plug->OnIdle(); }, "A preset named \"Hall\" already exists.", "Hall.ompreset"},
    };
    for (const Path& path : paths) {
        for (const bool removesPlugin : {false, true}) {
            SCOPED_TRACE(::testing::Message() << path.what << (removesPlugin ? ", plug-in removed" : ""));
            ASSERT_NO_FATAL_FAILURE(begin());
            path.prepare();
            const std::string kept = path.keeps ? readText(folder / path.keeps) : "";
            hostWhileABoxShows(removesPlugin);

            path.act();
            ASSERT_EQ(shown.size(), 1u) << "one box, and nothing asked after it";
            EXPECT_EQ(shown[0].rfind(path.box, 0), 0u) << shown[0];
            if (path.keeps) {
                EXPECT_EQ(readText(folder / path.keeps), kept) << "the Yes came after the close";
            }
            if (removesPlugin) {
                EXPECT_EQ(plug, nullptr);
                continue;
            }
            EXPECT_EQ(plug->GetUI(), nullptr);
            // The plug-in goes on, and its editor opens again.
            plug->OnIdle();
            ui = plug->open();
            ASSERT_NE(ui, nullptr);
            ui->Render();
        }
    }
}

}  // namespace
