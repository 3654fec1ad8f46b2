/*
 * Provides the editor's bold "Share" font descriptions and makes that family available to the
 * process. If the system already resolves the family, nothing is loaded; otherwise the bold and
 * regular files are added from the resources folder.
 */
#include "plugin/editor/editor_style.h"

namespace qvl::plugin {

VSTGUI::SharedPointer<VSTGUI::CFontDesc> makeEditorFont(VSTGUI::CCoord size) {
    return VSTGUI::makeOwned<VSTGUI::CFontDesc>(kFontFamily, size, VSTGUI::kBoldFace);
}

namespace {

bool systemHasShare() {
    return VSTGUI::resolveFont(VSTGUI::CFontDesc(kFontFamily, kButtonFontSize, VSTGUI::kBoldFace)).family ==
           kFontFamily;
}

} // namespace

bool installEditorFont(const std::string& resourcesPath) {
    // Success is remembered for later calls; a failure is not, so each later call tries again.
    static bool installed = false;
    if (installed || systemHasShare()) {
        installed = true;
        return true;
    }
    if (resourcesPath.empty()) {
        return false;
    }
    const bool bold = VSTGUI::addApplicationFont(resourcesPath + "Share_700Bold.ttf");
    VSTGUI::addApplicationFont(resourcesPath + "Share_400Regular.ttf");
    // Only the bold file's result counts, and the family must now resolve by name.
    installed = bold && systemHasShare();
    return installed;
}

} // namespace qvl::plugin
