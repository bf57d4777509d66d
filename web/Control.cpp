// The visual widgets' common ground (parent and children, place and colour), the form and the
// panel, the stored-setting readers the widget classes share, and their registration.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

#include "rtl/Settings.h"
#include "web/Escape.h"
#include "web/Framework.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace web {

namespace {

// Maps a stored align name to TAlign through the six-entry table; what happens with an unknown
// name is left to ReadEnum.
TAlign ReadAlign(const PropertyValue& value) {
  static constexpr std::array<std::pair<std::string_view, TAlign>, 6> kNames{{
      {"alNone", TAlign::alNone},
      {"alTop", TAlign::alTop},
      {"alBottom", TAlign::alBottom},
      {"alLeft", TAlign::alLeft},
      {"alRight", TAlign::alRight},
      {"alClient", TAlign::alClient},
  }};
  return ReadEnum(value, kNames);
}

// Starts from a default TMargins, so any side the stored object leaves out keeps its default.
TMargins ReadMargins(const PropertyValue& value) {
  TMargins margins;
  ReadEntries(value, {{"Left", Into(margins.Left, ReadSize)},
                      {"Top", Into(margins.Top, ReadSize)},
                      {"Right", Into(margins.Right, ReadSize)},
                      {"Bottom", Into(margins.Bottom, ReadSize)}});
  return margins;
}

std::string Hex(unsigned r, unsigned g, unsigned b) {
  char buf[8];
  // Each part is masked to one byte, so callers may pass shifted values without masking them.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r & 0xFF, g & 0xFF, b & 0xFF);
  return buf;
}

}  // namespace

// Named colours as a desktop toolkit spells them; clHighlight is the selection colour of a common
// desktop theme, as the server's own settings are no concern of the browser.
std::string ReadColor(const PropertyValue& value) {
  // Lookup is by exact, case-sensitive name; clNone and clDefault give an empty text instead of a
  // colour.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kNamed{{
      {"clBlack", "#000000"},
      {"clMaroon", "#800000"},
      {"clGreen", "#008000"},
      {"clOlive", "#808000"},
      {"clNavy", "#000080"},
      {"clPurple", "#800080"},
      {"clTeal", "#008080"},
      {"clGray", "#808080"},
      {"clSilver", "#C0C0C0"},
      {"clRed", "#FF0000"},
      {"clLime", "#00FF00"},
      {"clYellow", "#FFFF00"},
      {"clBlue", "#0000FF"},
      {"clFuchsia", "#FF00FF"},
      {"clAqua", "#00FFFF"},
      {"clWhite", "#FFFFFF"},
      {"clLtGray", "#C0C0C0"},
      {"clDkGray", "#808080"},
      {"clMoneyGreen", "#C0DCC0"},
      {"clSkyBlue", "#A6CAF0"},
      {"clCream", "#FFFBF0"},
      {"clMedGray", "#A0A0A4"},
      {"clHighlight", "#0078D7"},
      {"clHighlightText", "#FFFFFF"},
      {"clWindow", "#FFFFFF"},
      {"clWindowText", "#000000"},
      {"clBtnFace", "#F0F0F0"},
      {"clBtnText", "#000000"},
      {"clGrayText", "#6D6D6D"},
      {"clInfoBk", "#FFFFE1"},
      {"clNone", ""},
      {"clDefault", ""},
  }};
  // A number from 0 to 0xFFFFFF is read low byte as red. 0x0000FF gives r=0xFF, g=0, b=0, so
  // "#FF0000"; 0x008000 gives "#008000". A value outside the range goes to Expected.
  if (value.is_number_integer()) {
    // A colour number stores blue, green, red from the high byte down.
    const auto n = value.get<long long>();
    if (n < 0 || n > 0xFFFFFF) Expected("a colour number from 0 to $FFFFFF", value);
    return Hex(static_cast<unsigned>(n), static_cast<unsigned>(n >> 8),
               static_cast<unsigned>(n >> 16));
  }
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    for (const auto& [name, hex] : kNamed)
      if (s == name) return std::string(hex);
    unsigned rgb = 0;
    // The length of 7 and the all-hex check mean from_chars reads exactly six digits, which always
    // fit in an unsigned.
    if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        })) {
      std::from_chars(s.data() + 1, s.data() + s.size(), rgb, 16);
      // Unlike a colour number, the text keeps its written order: "#1a2b3c" reads as 0x1A2B3C and
      // comes back as "#1A2B3C", so the case is made upper.
      return Hex(rgb >> 16, rgb >> 8, rgb);
    }
  }
  // Reached by any value that is neither a colour number nor a known name or "#RRGGBB" text,
  // including a string of another form.
  Expected("a colour name (clWhite...), \"#RRGGBB\" or a colour number", value);
}

TAlignment ReadAlignment(const PropertyValue& value) {
  static constexpr std::array<std::pair<std::string_view, TAlignment>, 3> kNames{{
      {"taLeftJustify", TAlignment::taLeftJustify},
      {"taCenter", TAlignment::taCenter},
      {"taRightJustify", TAlignment::taRightJustify},
  }};
  return ReadEnum(value, kNames);
}

// {"Name", "Size", "Color", "Bold", "Italic", "Underline", "Style": ["fsBold", ...]}
TFont ReadFont(const PropertyValue& value) {
  TFont font;
  // Style entries can only set a flag to true, never clear one; each name picks its TFont bool
  // member through a pointer to member.
  const auto read_styles = [&](const PropertyValue& styles) {
    static constexpr std::array<std::pair<std::string_view, bool TFont::*>, 3> kStyles{{
        {"fsBold", &TFont::Bold},
        {"fsItalic", &TFont::Italic},
        {"fsUnderline", &TFont::Underline},
    }};
    if (!styles.is_array()) Expected("a list of font styles", styles);
    for (const auto& style : styles) font.*ReadEnum(style, kStyles) = true;
  };
  ReadEntries(value, {{"Name", Into(font.Name, ReadString)},
                      {"Size", Into(font.Size, ReadSize)},
                      {"Color", Into(font.Color, ReadColor)},
                      {"Bold", Into(font.Bold, ReadBool)},
                      {"Italic", Into(font.Italic, ReadBool)},
                      {"Underline", Into(font.Underline, ReadBool)},
                      {"Style", read_styles}});
  return font;
}

// Px("left", 12) gives "left:12px;".
std::string Px(std::string_view property, int value) {
  return std::string(property) + ':' + std::to_string(value) + "px;";
}

// ---------------------------------------------------------------------------------------------

TUnimControl::~TUnimControl() {
  // Children lose their parent pointer first, so their own destructors do not erase from this
  // control's list. The control then leaves its parent's list, so the parent holds no pointer to
  // it.
  for (TUnimControl* child : controls_) child->parent_ = nullptr;
  if (parent_) std::erase(parent_->controls_, this);
}

void TUnimControl::SetParentComponent(rtl::TComponent* parent) {
  // The control leaves its old parent's list before joining the new one, so it sits in at most one
  // list.
  if (parent_) std::erase(parent_->controls_, this);
  // A parent that is not a TUnimControl leaves this control with no parent control and in no list.
  parent_ = dynamic_cast<TUnimControl*>(parent);
  if (parent_) parent_->controls_.push_back(this);
}

// The control's own settings are offered through Setting first; only when that yields false does
// the name fall through to rtl::TComponent::SetProperty.
bool TUnimControl::SetProperty(std::string_view name, const PropertyValue& value) {
  const auto apply = [&] {
    return ReadNamed(name, value,
                     {{"Align", Into(Align, ReadAlign)},
                      {"Left", Into(Left, ReadInt)},
                      {"Top", Into(Top, ReadInt)},
                      {"Width", Into(Width, ReadSize)},
                      {"Height", Into(Height, ReadSize)},
                      {"Color", Into(Color, ReadColor)},
                      {"AlignWithMargins", Into(AlignWithMargins, ReadBool)},
                      {"Margins", Into(Margins, ReadMargins)}});
  };
  return Setting(*this, name, apply) || rtl::TComponent::SetProperty(name, value);
}

// A form is the root: it has no parent control and keeps a pointer to its application.
TUnimForm::TUnimForm(TUniGUIApplication& app) : TUnimControl(nullptr), app_(&app) {}

bool TUnimForm::SetProperty(std::string_view name, const PropertyValue& value) {
  const auto apply = [&] {
    return ReadNamed(name, value,
                     {{"Caption", Into(Caption, ReadString)},
                      {"TitleVisible", Into(TitleVisible, ReadBool)},
                      {"CloseButtonVisible", Into(CloseButtonVisible, ReadBool)},
                      {"ClientWidth", Into(ClientWidth, ReadSize)},
                      {"ClientHeight", Into(ClientHeight, ReadSize)}});
  };
  // Names pass from form to control to component, so a form also takes every control setting.
  return Setting(*this, name, apply) || TUnimControl::SetProperty(name, value);
}

// Only the three form events are stored here; every other event name gets TUnimControl's answer.
bool TUnimForm::SetEvent(std::string_view event, rtl::TNotifyEvent handler) {
  if (event == "OnCreate")
    OnCreate = std::move(handler);
  else if (event == "OnShow")
    OnShow = std::move(handler);
  else if (event == "OnAfterShow")
    OnAfterShow = std::move(handler);
  else
    return TUnimControl::SetEvent(event, std::move(handler));
  return true;
}

bool TUnimPanel::SetProperty(std::string_view name, const PropertyValue& value) {
  const auto read_border = [](const PropertyValue& style) {
    // bsNone becomes BorderVisible false and bsSingle becomes true; any other name is left for
    // ReadEnum to handle.
    static constexpr std::array<std::pair<std::string_view, bool>, 2> kBorders{{
        {"bsNone", false},
        {"bsSingle", true},
    }};
    return ReadEnum(style, kBorders);
  };
  const auto apply = [&] {
    return ReadNamed(name, value, {{"BorderStyle", Into(BorderVisible, read_border)}});
  };
  return Setting(*this, name, apply) || TUnimControl::SetProperty(name, value);
}

void TUnimForm::Render(Renderer& out) {
  // A form emits markup only when the whole page is rendered; otherwise it adds nothing.
  if (!out.Whole()) return;
  if (TitleVisible)
    out.Element(*this, "uf", {},
                "<div class=\"ut\">" + HTMLEncode(Caption) + "</div><div class=\"uc\">", "</div>");
  else
    out.Element(*this, "uf", {}, {});
}

void TUnimPanel::Render(Renderer& out) {
  // The class "ub" is added only when BorderVisible is set.
  if (out.Whole()) out.Element(*this, BorderVisible ? "up ub" : "up", {}, {});
}

// Makes exactly these four classes creatable by name; the form is not among them.
void RegisterClasses() {
  rtl::RegisterComponentClass<TUnimPanel>("TUnimPanel");
  rtl::RegisterComponentClass<TUnimLabel>("TUnimLabel");
  rtl::RegisterComponentClass<TUnimDBGrid>("TUnimDBGrid");
  rtl::RegisterComponentClass<TUnimTimer>("TUnimTimer");
}

}  // namespace web
