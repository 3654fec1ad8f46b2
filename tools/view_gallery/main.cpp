// quorvel-view-gallery DIR: draws each editor view class in each of its states offscreen,
// at scales 1 and 2, into DIR/<view>-<state>@<scale>x.png, for people to look at.

#include "plugin/editor/about_links.h"
#include "plugin/editor/artwork.h"
#include "plugin/editor/control_tag.h"
#include "plugin/editor/editor_style.h"
#include "plugin/editor/light_button.h"
#include "plugin/editor/text_link.h"

#include "sdk/vstgui/cframe.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace VSTGUI;
using namespace qvl::plugin;

struct Entry {
    std::string name;
    CRect frame;
    std::function<CView*()> make;
};

KeyboardEvent returnDown() {
    KeyboardEvent event;
    event.virt = VirtualKey::Return;
    return event;
}

// One button in a state: "off", "on", "pressed" (pointer held inside), "accent" (key held).
template <typename Button>
std::function<CView*()> button(const CRect& rect, const char* title, const std::string& state) {
    return [=] {
        auto* view = new Button(rect, nullptr, 0, title, {});
        if (state == "on")
            view->setValue(1);
        if (state == "pressed") {
            CPoint where = view->getMouseableArea().getCenter();
            view->onMouseDown(where, CButtonState(kLButton));
            view->onMouseMoved(where, CButtonState(kLButton));
        }
        if (state == "accent") {
            KeyboardEvent event = returnDown();
            view->onKeyboardEvent(event);
        }
        return view;
    };
}

std::vector<Entry> entries() {
    std::vector<Entry> list;
    for (const std::string state : {"off", "on", "pressed", "accent"}) {
        list.push_back(
            {"LightButton-" + state, CRect(0, 0, 60, 60), button<LightButton>(CRect(5, 5, 55, 55), "MORE", state)});
        list.push_back({"ProfileLabel-" + state, CRect(0, 0, 100, 24),
                        button<ProfileLabel>(CRect(0, 0, 100, 24), "PLUCKED", state)});
        list.push_back({"StackToggle-" + state, CRect(0, 0, 100, 24),
                        button<StackToggle>(CRect(0, 0, 100, 24), "POLYPHONY", state)});
    }
    list.push_back({"AppWordmark", CRect(250, 290, 534, 314), [] { return new AppWordmark(); }});
    list.push_back({"PortraitView", CRect(0, 0, 224, 108),
                    [] { return new PortraitView(CRect(0, 0, 224, 108), kArtworkColour); }});
    struct Link {
        const char* name;
        int32_t tag;
        const char* title;
    };
    for (const Link link : {Link{"TextLink-maker", ControlTag::makerLink, kMakerCopyright},
                            Link{"TextLink-support", ControlTag::supportLink, kSupportAddress}}) {
        list.push_back({link.name, CRect(0, 0, 224, 20), [link] {
                            return new TextLink(CRect(0, 0, 224, 20), nullptr, link.tag, link.title, kCenterText);
                        }});
    }
    return list;
}

bool write(const Entry& entry, double scale, const std::filesystem::path& folder) {
    auto* frame = new CFrame(CRect(0, 0, entry.frame.getWidth(), entry.frame.getHeight()), nullptr);
    auto* backdrop = new CViewContainer(CRect(0, 0, entry.frame.getWidth(), entry.frame.getHeight()));
    backdrop->setBackgroundColor(kBackgroundColour);
    frame->addView(backdrop);
    CView* view = entry.make();
    CRect placed = view->getViewSize();
    placed.offset(-entry.frame.left, -entry.frame.top);
    view->setViewSize(placed, false);
    backdrop->addView(view);
    frame->setZoom(scale);
    auto picture = frame->renderOffscreen();
    frame->close();
    const auto file = folder / (entry.name + "@" + std::to_string(static_cast<int>(scale)) + "x.png");
    if (!picture || !picture->writePNG(file.string())) {
        std::fprintf(stderr, "quorvel-view-gallery: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-view-gallery DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "quorvel-view-gallery: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    installEditorFont(QVL_SHARE_FONT_DIR);
    bool ok = true;
    for (const Entry& entry : entries()) {
        for (const double scale : {1.0, 2.0}) {
            ok = write(entry, scale, folder) && ok;
        }
    }
    return ok ? 0 : 1;
}
