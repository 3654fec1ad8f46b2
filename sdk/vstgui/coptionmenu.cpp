/*
 * Builds and runs a modal popup for COptionMenu. popup creates a PopupView that covers the whole
 * frame, lays the entries out column by column inside a box placed at the requested point, and
 * starts a modal session for that view. The view handles clicks and keys itself. Every outcome,
 * including -1 for a dismissal, goes through choose, which marks the view done and gives a
 * deferred task the session id, the callback and a strong reference to the menu. That task ends
 * the session, records the result through finish (which selects the entry and notifies listeners
 * unless the result is -1), and then calls the callback.
 */
#include "sdk/vstgui/coptionmenu.h"

#include <algorithm>
#include <cmath>

#include "sdk/vstgui/cdrawcontext.h"
#include "sdk/vstgui/cframe.h"

namespace VSTGUI {

namespace {

constexpr CCoord kRowHeight = 18;
constexpr CCoord kCheckColumn = 16;
constexpr CCoord kTextMargin = 8;

} // namespace

// Covers the whole frame while open: a press outside the box dismisses the menu.
// Entries are laid out in as many columns as the frame's height needs.
class COptionMenu::PopupView : public CView {
public:
    // The view's rectangle is the frame's bounds mapped through the inverse of the frame's
    // transform, so it covers the frame in its own coordinates. The highlight starts on the
    // current entry, which is -1 when none is set.
    PopupView(COptionMenu* owner, CFrame* frame, const CPoint& where, Callback&& onDone)
        : CView(frame->getTransform().inverse().transform(CRect(0, 0, frame->getWidth(), frame->getHeight()))),
          menu(owner),
          callback(std::move(onDone)),
          highlighted(owner->getCurrentIndex()) {
        const IFontPainter* painter = menu->getFont()->getPlatformFont()->getPainter();
        CCoord textWidth = 0;
        for (int32_t i = 0; i < menu->getNbEntries(); ++i)
            if (painter)
                textWidth = std::max(textWidth, painter->getStringWidth(nullptr, menu->getEntry(i)->getTitle(), true));
        // The widest title sets one width for every column. Without a painter the width stays 0,
        // so a column is just the check column plus the margin, 24.
        columnWidth = std::ceil(kCheckColumn + textWidth + kTextMargin);
        const CCoord available = std::max(kRowHeight, size.getHeight() - 4);
        // Example: a frame 100 tall leaves 96, and 96 / 18 gives 5 rows per column. available is
        // never below one row, so at least 1 row is kept for tiny frames.
        rowsPerColumn = std::max<int32_t>(1, static_cast<int32_t>(available / kRowHeight));
        const int32_t count = std::max<int32_t>(1, menu->getNbEntries());
        // This division rounds up: 12 entries at 5 rows give (12 + 4) / 5 = 3 columns. An empty
        // menu counts as one entry, so the box keeps one row.
        const int32_t columns = (count + rowsPerColumn - 1) / rowsPerColumn;
        const int32_t rows = std::min(count, rowsPerColumn);
        box = CRect(0, 0, columns * columnWidth, rows * kRowHeight);
        const CPoint local = frame->toChildCoordinates(where);
        // Clamping keeps the box inside the frame when it fits. When the box is wider or taller
        // than the frame, the upper bound falls back to the left or top edge, so the box starts
        // there.
        box.offset(std::clamp(local.x, size.left, std::max(size.left, size.right - box.getWidth())),
                   std::clamp(local.y, size.top, std::max(size.top, size.bottom - box.getHeight())));
        setWantsFocus(true);
    }

    void draw(CDrawContext* context) override {
        context->setDrawMode(kAntiAliasing);
        context->setFillColor(menu->backColor);
        context->drawRect(box, kDrawFilled);
        context->setFont(menu->getFont());
        for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
            const CRect row = rowRect(i);
            if (i == highlighted) {
                context->setFillColor(CColor(90, 110, 120, 255));
                context->drawRect(row, kDrawFilled);
            }
            context->setFontColor(menu->fontColor);
            // The check mark is drawn only when the style has kCheckStyle, and only on the current
            // entry, which need not be the highlighted one.
            if (i == menu->getCurrentIndex() && (menu->getStyle() & kCheckStyle)) {
                context->setFrameColor(menu->fontColor);
                context->setLineWidth(1.5);
                const CPoint c(row.left + kCheckColumn / 2, row.getCenter().y);
                context->drawPolygon({CPoint(c.x - 4, c.y), CPoint(c.x - 1, c.y + 3), CPoint(c.x + 4, c.y - 4)});
            }
            CRect text = row;
            text.left += kCheckColumn;
            context->drawString(menu->getEntry(i)->getTitle(), text, kLeftText);
        }
        setDirty(false);
    }

    CMouseEventResult onMouseDown(CPoint& where, const CButtonState&) override {
        // A press outside every row gives -1, which dismisses the menu. No moved or up events are
        // requested because the press alone decides.
        choose(entryAt(where));
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    void onKeyboardEvent(KeyboardEvent& event) override {
        if (event.type != EventType::KeyDown)
            return;
        const int32_t count = menu->getNbEntries();
        switch (event.virt) {
            case VirtualKey::Escape: choose(-1); break;
            case VirtualKey::Return:
            case VirtualKey::Enter:
            case VirtualKey::Space: choose(highlighted); break;
            case VirtualKey::Up:
                // Up from the first entry, or from -1 when nothing is highlighted, wraps to the
                // last entry. With no entries the highlight stays -1.
                highlighted = count == 0 ? -1 : (highlighted <= 0 ? count - 1 : highlighted - 1);
                invalid();
                break;
            case VirtualKey::Down:
                // Down from -1 lands on 0, and the last entry wraps to 0: with 4 entries, 3
                // becomes (3 + 1) % 4 = 0.
                highlighted = count == 0 ? -1 : (highlighted + 1) % count;
                invalid();
                break;
            // Other keys return before event.consumed is set.
            default: return;
        }
        event.consumed = true;
    }

    // Set by popup once the modal session starts. choose copies it into the deferred task so that
    // task can end the session.
    std::optional<ModalViewSessionID> session;

private:
    CRect rowRect(int32_t index) const {
        // Entries fill a column before moving to the next. With 5 rows per column, index 7 sits in
        // column 1, row 2, at box.left + columnWidth and box.top + 36.
        const CCoord x = box.left + (index / rowsPerColumn) * columnWidth;
        const CCoord y = box.top + (index % rowsPerColumn) * kRowHeight;
        return CRect(x, y, x + columnWidth, y + kRowHeight);
    }

    int32_t entryAt(const CPoint& where) const {
        for (int32_t i = 0; i < menu->getNbEntries(); ++i)
            if (rowRect(i).pointInside(where))
                return i;
        return -1;
    }

    // Ends the session after the event that chose, then reports.
    void choose(int32_t index) {
        // Only the first choice counts, so a key and a click that both arrive before the deferred
        // report runs report once.
        if (done)
            return;
        done = true;
        CFrame* frame = getFrame();
        // Keeps the menu alive until the report has run.
        SharedPointer<COptionMenu> keep(menu);
        auto report = [keep, index, cb = std::move(callback), frame, id = session]() {
            if (frame && id)
                frame->endModalViewSession(*id);
            keep->finish(index);
            if (cb)
                cb(keep.get());
        };
        // The report waits until the current event has been processed. Without a frame, or when
        // the frame does not take the task, it runs at once.
        if (!frame || !frame->doAfterEventProcessing(report))
            report();
    }

    SharedPointer<COptionMenu> menu;
    Callback callback;
    CRect box;
    CCoord columnWidth{0};
    int32_t rowsPerColumn{1};
    int32_t highlighted;
    bool done{false};
};

COptionMenu::COptionMenu(const CRect& rect, IControlListener* owner, int32_t controlTag, CBitmap*, CBitmap*,
                         int32_t menuStyle)
    : CControl(rect, owner, controlTag), font(makeOwned<CFontDesc>("sans-serif", 12)), style(menuStyle) {}

COptionMenu::~COptionMenu() = default;

CMenuItem* COptionMenu::addEntry(const char* title) {
    entries.emplace_back(title);
    // Max follows the last index so the control value can hold any entry index: after three
    // entries it is 2.
    setMax(static_cast<float>(std::max<size_t>(1, entries.size()) - 1));
    // The pointer points into the entries vector, so a later addEntry may move the entry it refers
    // to.
    return &entries.back();
}

CMenuItem* COptionMenu::getEntry(int32_t index) const {
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return const_cast<CMenuItem*>(&entries[static_cast<size_t>(index)]);
}

bool COptionMenu::setCurrent(int32_t index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    current = index;
    // The control value mirrors the index, within the 0 to count-1 range kept by addEntry.
    setValue(static_cast<float>(index));
    return true;
}

void COptionMenu::setFont(CFontDesc* newFont) {
    if (newFont)
        font = newFont;
}

bool COptionMenu::popup(CFrame* frame, const CPoint& where, Callback&& callback) {
    if (!frame)
        return false;
    // Cleared first, so getLastResult reads -1 until this popup reports.
    lastResult = -1;
    auto* view = new PopupView(this, frame, where, std::move(callback));
    // This extra reference keeps the view alive across beginModalViewSession. If no session
    // starts, both references are dropped below; otherwise the view is left to the reference held
    // for the session.
    view->remember();
    view->session = frame->beginModalViewSession(view);
    const bool shown = view->session.has_value();
    if (!shown)
        view->forget(); // the reference the session would have taken
    view->forget();
    return shown;
}

void COptionMenu::finish(int32_t result) {
    lastResult = result;
    // A dismissal (-1) keeps the current entry and notifies no listener. A choice selects the
    // entry and reports it through valueChanged.
    if (result >= 0) {
        setCurrent(result);
        valueChanged();
    }
}

void COptionMenu::draw(CDrawContext* context) {
    context->setFillColor(backColor);
    context->drawRect(getViewSize(), kDrawFilled);
    // getEntry returns null for the initial -1, so a menu with no current entry shows only its
    // background.
    if (const CMenuItem* item = getEntry(current)) {
        context->setFont(font.get());
        context->setFontColor(fontColor);
        context->drawString(item->getTitle(), getViewSize(), kCenterText);
    }
    setDirty(false);
}

} // namespace VSTGUI
