// Labels: a caption shown as text, never as markup, in a font of their own.
#include <cctype>
#include <utility>

#include "rtl/Settings.h"
#include "web/Escape.h"
#include "web/Framework.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace web {

namespace {

// Font names reach a style attribute: keep what a face name is made of.
std::string FontFamily(std::string_view name) {
  // Only letters, digits, spaces, hyphens and underscores are kept, so "Arial;color:red" becomes
  // "Arialcolorred" and cannot close the quoted family or add a declaration.
  std::string face;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') face += c;
  // The generic fallback is chosen by a case-sensitive search: "Times New Roman" gives
  // "font-family:'Times New Roman',serif;", while "times" falls back to sans-serif.
  const bool serif =
      face.find("Times") != std::string::npos || face.find("Serif") != std::string::npos;
  return "font-family:'" + face + "'," + (serif ? "serif;" : "sans-serif;");
}

// Each font property adds a declaration only when set; an empty name or colour and a size of zero
// or less add nothing, so a default font gives an empty style.
std::string FontStyle(const TFont& font) {
  std::string css;
  if (!font.Name.empty()) css += FontFamily(font.Name);
  if (font.Size > 0) css += Px("font-size", font.Size);
  if (font.Bold) css += "font-weight:700;";
  if (font.Italic) css += "font-style:italic;";
  if (font.Underline) css += "text-decoration:underline;";
  if (!font.Color.empty()) css += "color:" + font.Color + ';';
  return css;
}

}  // namespace

void TUnimLabel::SetCaption(std::string caption) {
  // An unchanged caption leaves the flag as it is, so no operation is sent for it.
  if (caption == caption_) return;
  caption_ = std::move(caption);
  caption_changed_ = true;
}

bool TUnimLabel::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  const auto apply = [&] {
    return ReadNamed(
        name, value,
        {{"Caption", [this](const rtl::PropertyValue& text) { SetCaption(ReadString(text)); }},
         {"Font", Into(Font, ReadFont)},
         {"Alignment", Into(Alignment, ReadAlignment)},
         {"AutoSize", Into(AutoSize, ReadBool)}});
  };
  // Properties not named here go on to the base control.
  return Setting(*this, name, apply) || TUnimControl::SetProperty(name, value);
}

void TUnimLabel::Render(Renderer& out) {
  if (out.Whole()) {
    // Centre maps to "ul c", right-justified to "ul r", and every other alignment to plain "ul".
    const char* classes = Alignment == TAlignment::taCenter         ? "ul c"
                          : Alignment == TAlignment::taRightJustify ? "ul r"
                                                                    : "ul";
    // The caption is HTML-encoded here, so it always shows as text.
    out.Element(*this, classes, FontStyle(Font), HTMLEncode(caption_));
  } else if (caption_changed_) {
    // After the first page only a changed caption is sent, as an operation addressed by the
    // label's name.
    out.Operations().Caption(Name(), caption_);
  }
  // Cleared on both paths, so a caption already written into the first page is not sent again as a
  // change.
  caption_changed_ = false;
}

}  // namespace web
