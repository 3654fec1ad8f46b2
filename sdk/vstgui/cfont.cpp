/*
 * Maps font descriptions to cairo faces through fontconfig, and measures and draws text with them.
 * Only the name and the bold and italic bits go into the fontconfig query; fontconfig's
 * substitution fills in the rest and FcFontMatch picks the face. A process-wide cache keeps one
 * face per name and style, falling back to cairo's "sans-serif" toy face when matching or face
 * creation fails. CFontDesc builds a CairoFont from the cached face, at its own size, on first use
 * and drops it whenever name, size or style is set. familyCovering memoises, per name, style and
 * text, which family holds every character; addApplicationFont empties both caches so later
 * lookups can see the new families.
 */
#include "sdk/vstgui/cfont.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <tuple>

#include "sdk/vstgui/cairo_graphics.h"

namespace VSTGUI {

namespace {

// Unhinted outlines with unrounded metrics: text measures and draws the same on
// every surface and at every zoom.
cairo_font_options_t* textOptions(bool antialias) {
    // The caller owns the returned options; scaled() destroys them as soon as its scaled font
    // exists.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    return options;
}

// Size and the underline bit are not part of the query, so every size of a family and style
// resolves to the same face; the caller owns the returned pattern.
FcPattern* describedPattern(const CFontDesc& font) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.getName().c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (font.getStyle() & kBoldFace) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (font.getStyle() & kItalicFace) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Config substitution has to run before default substitution, which only fills in what is
    // still unset, and both must run before matching or sorting.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// Null when nothing matches; otherwise the caller owns the match, while the query pattern is
// released here.
FcPattern* matchPattern(const CFontDesc& font) {
    FcPattern* pattern = describedPattern(font);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

// The code points of UTF-8 text; null when it is not valid UTF-8.
FcCharSet* charactersOf(const std::string& text) {
    FcCharSet* set = FcCharSetCreate();
    const auto* at = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    // FcUtf8ToUcs4 reports how many bytes it consumed: "é" takes two, so one character is added
    // and left drops by 2. Empty text skips the loop and yields an empty set, not null, and an
    // empty set is a subset of any face's set.
    while (left > 0) {
        FcChar32 character = 0;
        const int used = FcUtf8ToUcs4(at, &character, left);
        if (used <= 0) {
            FcCharSetDestroy(set);
            return nullptr;
        }
        FcCharSetAddChar(set, character);
        at += used;
        left -= used;
    }
    return set;
}

bool covers(const FcPattern* face, const FcCharSet* characters) {
    FcCharSet* has = nullptr;
    // False when the face has no character set. The set returned is the pattern's own, so it is
    // not destroyed here.
    return FcPatternGetCharSet(face, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetIsSubset(characters, has);
}

// The family of the face nearest to font, in fontconfig's order, that has every character.
std::string nearestFamilyCovering(const CFontDesc& font, const FcCharSet* characters) {
    FcPattern* pattern = describedPattern(font);
    FcResult result = FcResultNoMatch;
    // With trimming off, the sort lists every installed face, nearest first; the loop stops at the
    // first face that covers the text and has a family name, and the result stays empty when none
    // does.
    FcFontSet* faces = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    std::string family;
    for (int i = 0; faces && i < faces->nfont && family.empty(); ++i) {
        FcChar8* name = nullptr;
        if (covers(faces->fonts[i], characters) &&
            FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
            family = reinterpret_cast<const char*>(name);
    }
    if (faces)
        FcFontSetDestroy(faces);
    return family;
}

// One cairo face per family and style, for the life of the process.
class FaceCache {
public:
    ~FaceCache() { clear(); }

    cairo_font_face_t* get(const CFontDesc& font) {
        // Only bold and italic change the face: a style of kBoldFace | kUnderlineFace shares the
        // entry of kBoldFace alone.
        const int32_t style = font.getStyle() & (kBoldFace | kItalicFace);
        const auto key = std::make_tuple(font.getName(), style);
        if (auto it = faces.find(key); it != faces.end())
            return it->second;
        cairo_font_face_t* face = nullptr;
        if (FcPattern* match = matchPattern(font)) {
            face = cairo_ft_font_face_create_for_pattern(match);
            // The cairo face keeps its own reference to the pattern, so the match can be released.
            FcPatternDestroy(match);
        }
        // A failed lookup caches the fallback as well, so it is not retried until clear(). The
        // fallback keeps bold but is never italic.
        if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            if (face)
                cairo_font_face_destroy(face);
            face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                              (style & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        }
        // The cache holds one reference per face. clear() releases it, and CairoFonts already
        // built keep faces alive through their own references.
        faces.emplace(key, face);
        return face;
    }

    void clear() {
        for (auto& [key, face] : faces)
            cairo_font_face_destroy(face);
        faces.clear();
    }

private:
    std::map<std::tuple<std::string, int32_t>, cairo_font_face_t*> faces;
};

FaceCache& faceCache() {
    static FaceCache cache;
    return cache;
}

// familyCovering's answers by family, style and text: fontconfig's sort takes a millisecond.
std::map<std::tuple<std::string, int32_t, std::string>, std::string>& coveringFamilies() {
    static std::map<std::tuple<std::string, int32_t, std::string>, std::string> families;
    return families;
}

class CairoFont : public IPlatformFont, private IFontPainter {
public:
    // Metrics come from the antialiased scaled font. The cap height is the negated top bearing of
    // "H": a bearing of -7.2 gives 7.2.
    CairoFont(cairo_font_face_t* f, CCoord fontSize) : face(cairo_font_face_reference(f)), size(fontSize) {
        cairo_font_extents_t extents;
        cairo_scaled_font_extents(scaled(true), &extents);
        ascent = extents.ascent;
        descent = extents.descent;
        cairo_text_extents_t capital;
        cairo_scaled_font_text_extents(scaled(true), "H", &capital);
        capHeight = -capital.y_bearing;
    }
    ~CairoFont() override {
        for (cairo_scaled_font_t* s : scaledFonts)
            if (s)
                cairo_scaled_font_destroy(s);
        cairo_font_face_destroy(face);
    }

    CCoord getAscent() const override { return ascent; }
    CCoord getDescent() const override { return descent; }
    CCoord getCapHeight() const override { return capHeight; }
    // The painter is this same object, through its private base.
    const IFontPainter* getPainter() const override { return this; }

    void drawString(CDrawContext* context, const std::string& text, const CPoint& baseline,
                    bool antialias) const override {
        cairo_t* cr = context->impl().cr;
        const CColor& c = context->getFontColor();
        // Saving and restoring keeps the font, source and path from leaking into the context's
        // later drawing.
        cairo_save(cr);
        cairo_set_scaled_font(cr, scaled(antialias));
        // Components are 0 to 255; alpha is scaled by the context's global alpha, so alpha 255 at
        // global alpha 0.5 draws at 0.5.
        cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0,
                              c.alpha / 255.0 * context->getGlobalAlpha());
        // A fresh path, so the text's start point is not joined to a path left on the context.
        cairo_new_path(cr);
        cairo_move_to(cr, baseline.x, baseline.y);
        cairo_show_text(cr, text.c_str());
        cairo_restore(cr);
    }

    CCoord getStringWidth(const CDrawContext*, const std::string& text, bool antialias) const override {
        if (text.empty())
            return 0;
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(scaled(antialias), text.c_str(), &extents);
        // The pen advance, not the ink extent, so trailing spaces count towards the width.
        return extents.x_advance;
    }

private:
    // Scaled fonts carry no transform of their own: cairo applies the context's
    // matrix on top when drawing.
    cairo_scaled_font_t* scaled(bool antialias) const {
        // Slot 1 holds the antialiased font and slot 0 the aliased one; each is made at most once,
        // which is why the array is mutable.
        cairo_scaled_font_t*& s = scaledFonts[antialias ? 1 : 0];
        if (!s) {
            cairo_matrix_t sizeMatrix, identity;
            // The font matrix scales the em square to size units, and an identity device matrix
            // leaves the drawing transform to the context.
            cairo_matrix_init_scale(&sizeMatrix, size, size);
            cairo_matrix_init_identity(&identity);
            cairo_font_options_t* options = textOptions(antialias);
            s = cairo_scaled_font_create(face, &sizeMatrix, &identity, options);
            cairo_font_options_destroy(options);
        }
        return s;
    }

    cairo_font_face_t* face;
    CCoord size;
    CCoord ascent{0};
    CCoord descent{0};
    CCoord capHeight{0};
    mutable cairo_scaled_font_t* scaledFonts[2]{nullptr, nullptr};
};

} // namespace

CFontDesc::CFontDesc(const UTF8String& fontName, CCoord fontSize, int32_t fontStyle)
    : name(fontName), size(fontSize), style(fontStyle) {}

// The copy shares no platform font and builds its own on first use.
CFontDesc::CFontDesc(const CFontDesc& other) : CBaseObject(), name(other.name), size(other.size), style(other.style) {}

CFontDesc::~CFontDesc() { dropPlatformFont(); }

void CFontDesc::dropPlatformFont() {
    // Releases this description's reference; nulling the pointer makes the next getPlatformFont
    // build a new font.
    if (platformFont)
        platformFont->forget();
    platformFont = nullptr;
}

// Each setter drops the platform font even when the value is unchanged.
void CFontDesc::setName(const UTF8String& newName) {
    name = newName;
    dropPlatformFont();
}

void CFontDesc::setSize(CCoord newSize) {
    size = newSize;
    dropPlatformFont();
}

void CFontDesc::setStyle(int32_t newStyle) {
    style = newStyle;
    dropPlatformFont();
}

const IPlatformFont* CFontDesc::getPlatformFont() const {
    if (!platformFont)
        platformFont = new CairoFont(Cairo::fontFaceOf(*this), size);
    return platformFont;
}

cairo_font_face_t* Cairo::fontFaceOf(const CFontDesc& font) { return faceCache().get(font); }

bool addApplicationFont(const std::string& path) {
    // A null config means the current configuration, so the file's families join every later
    // match.
    if (!FcInit())
        return false;
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())))
        return false;
    faceCache().clear(); // names may now match the new families
    // Coverage answers may change too once the new family's characters exist.
    coveringFamilies().clear();
    return true;
}

ResolvedFont resolveFont(const CFontDesc& font) {
    ResolvedFont resolved;
    FcPattern* match = matchPattern(font);
    if (!match)
        return resolved;
    // The strings point into the match, so they are copied before it is destroyed; with no match
    // both stay empty.
    FcChar8* value = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        resolved.family = reinterpret_cast<const char*>(value);
    if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        resolved.file = reinterpret_cast<const char*>(value);
    FcPatternDestroy(match);
    return resolved;
}

UTF8String familyCovering(const CFontDesc& font, const std::string& text) {
    // Keyed on the whole text, so each distinct string adds an entry that is kept for the
    // process's life.
    const auto key = std::make_tuple(font.getName(), font.getStyle() & (kBoldFace | kItalicFace), text);
    if (auto it = coveringFamilies().find(key); it != coveringFamilies().end())
        return it->second;
    std::string family;
    // Text that is not valid UTF-8 leaves the family empty, and that empty answer is cached like
    // any other.
    if (FcCharSet* characters = charactersOf(text)) {
        FcPattern* own = matchPattern(font);
        // When the matched face covers the text, the name as given is returned, even where
        // fontconfig matched a face of another family.
        family = own && covers(own, characters) ? font.getName() : nearestFamilyCovering(font, characters);
        if (own)
            FcPatternDestroy(own);
        FcCharSetDestroy(characters);
    }
    coveringFamilies().emplace(key, family);
    return family;
}

} // namespace VSTGUI
